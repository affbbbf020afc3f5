// Forced into every translation unit of the module (see CMakeLists.txt).
//
// A module built for CPython 3.12 refers to one interpreter function that
// CPython 3.13 no longer exports: _PyThreadState_UncheckedGet, through which
// pybind11 reads the current thread state. The interpreter loads extension
// modules with immediate binding (RTLD_NOW), so a strong reference makes the
// dynamic loader refuse the file before PyInit__zerin_native can run its
// version check. Declared weak, the reference stays unresolved under another
// interpreter and the check reports "Python version mismatch: ..." instead;
// under 3.12 it binds normally. The entry checks the version before anything
// reads the thread state, so the unresolved reference is never called.
#pragma once

#include <Python.h>

#if PY_VERSION_HEX >= 0x030C0000 && PY_VERSION_HEX < 0x030D0000
extern "C" PyThreadState* _PyThreadState_UncheckedGet(void) __attribute__((weak));
#endif
