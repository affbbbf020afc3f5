"""Vec3, Mat3, frame rotations and the rotation-matrix functions.

Results are compared bit for bit against pure-Python models that use the same
order of operations: Python floats are IEEE doubles, so the same order gives
the same bits.
"""

from __future__ import annotations

import math
import random
import re

import pytest

import _zerin_native as zn
from helpers import bits
from models import (
    dot,
    model_det,
    model_inverse,
    model_mul_mat,
    model_mul_vec,
    model_orthonormalize,
    model_rot,
    model_unit,
)

Vec3, Mat3 = zn.Vec3, zn.Mat3


def vec(v):
    return [v.x, v.y, v.z]


@pytest.fixture(scope="module")
def matrices():
    rng = random.Random(20261215)
    out = []
    for _ in range(200):
        scale = 10.0 ** rng.uniform(-6, 6)
        out.append([[rng.uniform(-1, 1) * scale for _ in range(3)] for _ in range(3)])
    return out


# ---- bit-exact arithmetic ----

def test_products_and_determinant_match_the_model_bit_for_bit(matrices):
    for a, b in zip(matrices, matrices[1:]):
        ma, mb = Mat3(a), Mat3(b)
        assert bits(Mat3.mul_mat(ma, mb).data) == bits(model_mul_mat(a, b))
        assert bits(Mat3.compose(ma, mb).data) == bits(model_mul_mat(a, b))
        assert bits(vec(Mat3.mul_vec(ma, Vec3(*b[0])))) == bits(model_mul_vec(a, b[0]))
        assert bits(ma.determinant()) == bits(model_det(a))
        assert bits(ma.transpose().data) == bits([[a[j][i] for j in range(3)] for i in range(3)])
        assert bits(zn.rotation_matrix_multiply(a, b)) == bits(model_mul_mat(a, b))
        assert bits(zn.rotation_matrix_apply(a, b[1])) == bits(model_mul_vec(a, b[1]))


def test_inverse_and_orthonormalize_match_the_model_bit_for_bit(matrices):
    inverted = 0
    for a in matrices:
        m = Mat3(a)
        if abs(model_det(a)) < 1e-18:
            with pytest.raises(RuntimeError, match="singular"):
                m.inverse()
        else:
            assert bits(m.inverse().data) == bits(model_inverse(a))
            inverted += 1
        assert bits(m.orthonormalize().data) == bits(model_orthonormalize(a))
    assert inverted > 100


@pytest.mark.parametrize("axis", ["x", "y", "z"])
@pytest.mark.parametrize("angle", [0.0, -0.0, 0.5, -2.0, math.pi, 1e-300, 123.456])
def test_rotations_match_the_model(axis, angle):
    m = getattr(Mat3, f"rot_{axis}")(angle)
    assert bits(m.data) == bits(model_rot(axis, angle))
    assert m.is_orthonormal()


def test_vec3_norm_and_unit_bits():
    rng = random.Random(7)
    for _ in range(200):
        v = [rng.uniform(-1e8, 1e8) for _ in range(3)]
        assert bits(Vec3(*v).norm()) == bits(math.sqrt(dot(v, v)))
        assert bits(vec(Vec3(*v).unit())) == bits(model_unit(v))


# ---- documented edge cases ----

def test_default_matrix_is_zero_and_identity_has_unit_determinant():
    assert Mat3().data == [[0.0] * 3] * 3
    assert Mat3.identity().determinant() == 1.0
    assert Mat3.identity().data == [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]


def test_rot_z_turns_the_frame():
    r = vec(Mat3.mul_vec(Mat3.rot_z(0.5), Vec3(1.0, 0.0, 0.0)))
    assert r == [math.cos(0.5), -math.sin(0.5), 0.0]


@pytest.mark.parametrize("det, singular", [(1e-19, True), (1e-17, False), (-1e-19, True), (0.0, True)])
def test_inverse_singularity_threshold(det, singular):
    m = Mat3([[det, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]])
    if singular:
        with pytest.raises(RuntimeError, match=re.escape("Mat3::inverse: matrix is singular")):
            m.inverse()
    else:
        assert m.inverse().data[0][0] == 1.0 / det


def test_is_orthonormal_epsilon():
    assert Mat3.rot_x(1.0).is_orthonormal()
    rows = Mat3.rot_x(1.0).data
    rows[1][2] += 1e-11
    disturbed = Mat3(rows)
    assert not disturbed.is_orthonormal()
    assert disturbed.is_orthonormal(epsilon=1e-10)
    # Only "greater than" fails a test: a NaN quantity passes.
    assert Mat3([[math.nan, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]).is_orthonormal()


def test_orthonormalize_cases():
    with pytest.raises(RuntimeError, match=re.escape("Vec3::unit: cannot normalise a zero vector")):
        Mat3([[1.0, 0.0, 0.0], [2.0, 0.0, 0.0], [0.0, 0.0, 1.0]]).orthonormalize()
    out = Mat3([[0.0, 0.0, 2.0], [1.0, 0.0, 1.0], [0.0, 3.0, 0.0]]).orthonormalize()
    assert out.data == [[0.0, 0.0, 1.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0]]


def test_zero_vector():
    z = Vec3(0.0, 0.0, 0.0)
    assert z.norm() == 0.0
    with pytest.raises(RuntimeError, match=re.escape("Vec3::unit: cannot normalise a zero vector")):
        z.unit()
    nan_unit = vec(Vec3(math.nan, 0.0, 0.0).unit())
    assert all(math.isnan(c) for c in nan_unit)


def test_properties_read_and_write():
    v = Vec3(1.0, 2.0, 3.0)
    v.y = -5.5
    assert vec(v) == [1.0, -5.5, 3.0]
    m = Mat3()
    m.data = ((1, 2, 3), [4, 5, 6], (7, 8, 9.5))
    assert m.data == [[1.0, 2.0, 3.0], [4.0, 5.0, 6.0], [7.0, 8.0, 9.5]]


# ---- conversions and failures ----

@pytest.mark.parametrize("build", [
    lambda: Vec3(1.0, 2.0),
    lambda: Vec3(1.0, 2.0, 3.0, 4.0),
    lambda: Vec3("a", 2.0, 3.0),
    lambda: Mat3([[1.0, 0.0, 0.0], [0.0, 1.0, 0.0]]),
    lambda: Mat3([[1.0, 0.0, 0.0], [0.0, 1.0], [0.0, 0.0, 1.0]]),
    lambda: Mat3([[1.0, 0.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]),
], ids=["vec3-two", "vec3-four", "vec3-str", "mat3-two-rows", "mat3-short-row", "mat3-long-row"])
def test_fixed_size_conversion_failures_are_type_errors(build):
    with pytest.raises(TypeError):
        build()


def test_data_setter_refuses_other_shapes_and_keeps_the_matrix():
    m = Mat3.identity()
    with pytest.raises(TypeError):
        m.data = [[1.0, 2.0, 3.0]]
    assert m.data == Mat3.identity().data


GOOD = [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]


@pytest.mark.parametrize("call, message", [
    (lambda: zn.rotation_matrix_multiply(GOOD[:2], "not read"), "mat3 must have exactly 3 rows"),
    (lambda: zn.rotation_matrix_multiply(GOOD, [[1.0], [2.0], [3.0]]), "mat3 rows must have exactly 3 columns"),
    (lambda: zn.rotation_matrix_apply(GOOD + [GOOD[0]], [1, 2, 3]), "mat3 must have exactly 3 rows"),
    (lambda: zn.rotation_matrix_apply(GOOD, [1.0, 2.0]), "vec3 must have exactly 3 components"),
    (lambda: zn.rotation_matrix_apply(GOOD, (1.0, 2.0, 3.0, 4.0)), "vec3 must have exactly 3 components"),
], ids=["two-rows-first", "short-rows", "four-rows", "short-vector", "long-vector"])
def test_rotation_matrix_function_messages(call, message):
    with pytest.raises(RuntimeError, match=re.escape(message)):
        call()


def test_rotation_matrix_functions_read_any_sequence_of_numbers():
    rows = ((0, 1, 0), [-1, 0, 0], (0.0, 0.0, 1))
    assert zn.rotation_matrix_apply(rows, range(1, 4)) == (2.0, -1.0, 3.0)
    assert zn.rotation_matrix_multiply(rows, GOOD) == tuple(tuple(float(x) for x in r) for r in rows)


@pytest.mark.parametrize("call, exc", [
    (lambda: zn.rotation_matrix_apply(5, [1, 2, 3]), TypeError),
    (lambda: zn.rotation_matrix_apply(GOOD, [1, "x", 3]), (TypeError, RuntimeError)),
    (lambda: zn.rotation_matrix_multiply([1, 2, 3], GOOD), TypeError),
], ids=["no-length", "bad-item", "row-without-length"])
def test_rotation_matrix_functions_pass_conversion_errors_through(call, exc):
    with pytest.raises(exc):
        call()
