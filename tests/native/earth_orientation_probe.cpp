// Command-line probe of the Earth-orientation operations that the Python
// module does not expose by name (they are called by other native code).
// Reads one command per line on stdin, writes one line of hexadecimal floats
// ("%a") per command on stdout; numbers are read with strtod, so hexadecimal
// input reproduces the caller's doubles exactly.
//
//   pb JD                      precession-bias matrix, 9 elements row-major
//   numat EPS DPSI DEPS        nutation matrix, 9 elements
//   tel X Y Z JD DPSI DEPS     true ecliptic longitude of date (degrees)
//   bias                       frame-bias matrix, 9 elements
//   table S C M1 .. Mn         append a row to the table being built (both series)
//   publish J0                 register that table (j=0 count J0 for both series)
//   nut JD                     nutation_2000a (radians): dpsi deps
//   cache_get JD               get() of one NutationEpochCache kept by the probe: dpsi deps size
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "zerin/native/timescales/frames.hpp"
#include "zerin/native/timescales/nutation.hpp"
#include "zerin/native/timescales/precession.hpp"

using namespace zerin::native;

namespace {

double number(std::istringstream& in) {
    std::string token;
    in >> token;
    return std::strtod(token.c_str(), nullptr);
}

void print_matrix(const Mat3& m) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            std::printf("%a ", m.data[i][j]);
        }
    }
    std::printf("\n");
}

}  // namespace

int main() {
    std::vector<NutationTerm> rows;
    NutationEpochCache cache;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        try {
            if (command == "pb") {
                print_matrix(precession_bias_matrix(number(in)));
            } else if (command == "numat") {
                const double eps = number(in);
                const double dpsi = number(in);
                const double deps = number(in);
                print_matrix(nutation_matrix(eps, dpsi, deps));
            } else if (command == "tel") {
                Vec3 p;
                p.x = number(in);
                p.y = number(in);
                p.z = number(in);
                const double jd = number(in);
                const double dpsi = number(in);
                const double deps = number(in);
                std::printf("%a\n", true_ecliptic_longitude_of_date(p, jd, dpsi, deps));
            } else if (command == "bias") {
                print_matrix(frame_bias_matrix());
            } else if (command == "table") {
                NutationTerm term;
                term.sin_coefficient = number(in);
                term.cos_coefficient = number(in);
                long m = 0;
                while (in >> m) {
                    term.multipliers[term.argument_count++] = static_cast<std::int32_t>(m);
                }
                rows.push_back(term);
                std::printf("ok\n");
            } else if (command == "publish") {
                NutationTables tables;
                tables.longitude_terms = rows;
                tables.obliquity_terms = rows;
                tables.longitude_j0_count = tables.obliquity_j0_count =
                    static_cast<std::uint64_t>(number(in));
                set_nutation_2000a_tables(tables);
                rows.clear();
                std::printf("ok %llu\n", static_cast<unsigned long long>(nutation_tables_generation()));
            } else if (command == "nut") {
                const NutationAngles n = nutation_2000a(number(in));
                std::printf("%a %a\n", n.dpsi, n.deps);
            } else if (command == "cache_get") {
                const NutationAngles n = cache.get(number(in));
                std::printf("%a %a %zu\n", n.dpsi, n.deps, cache.size());
            } else {
                std::printf("error unknown command\n");
            }
        } catch (const std::exception& e) {
            std::printf("error %s\n", e.what());
        }
        std::fflush(stdout);
    }
    return 0;
}
