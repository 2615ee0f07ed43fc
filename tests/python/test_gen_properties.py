"""ZORVEL.gen on arbitrary arguments never crashes or ends the interpreter.

Whatever Python values reach it, a call either returns a float64 array of shape
(NZ, NY, NX), finite when every input was an ordinary number and the field type
is normal, or raises TypeError, ValueError or MemoryError with a message that
names gen. ZORVEL_HYPOTHESIS_EXAMPLES raises the example count for a long pass.
"""
import math
import os

import numpy as np
from hypothesis import assume, event, given, settings, strategies as st

import ZORVEL

EXAMPLES = int(os.environ.get("ZORVEL_HYPOTHESIS_EXAMPLES", "150"))
C_INT_MAX = 2**31 - 1
LARGEST_SMALL_GRID = 40**3

# Each strategy below yields (value, ordinary): ordinary values are numbers of
# the expected type and a modest size, for which a normal field must be finite.
NOT_NUMBERS = st.sampled_from(["1.0", None, 1j, [], b"2", object()])
EXTREME_REALS = st.sampled_from([math.nan, math.inf, -math.inf, 1e300, -1e300, 5e-324, -0.0])
# 2**21 and 2**22 make grids whose cell count wraps to 0 in 64 bits.
HUGE_INTS = st.sampled_from([2**21, 2**22, C_INT_MAX, C_INT_MAX + 1, 2**32 + 3, 2**63, 2**70,
                             -(2**31) - 1, 10**30])


# True about one time in twenty, away from the bounds that hypothesis favours.
RARELY = st.integers(0, 19).map(lambda k: k == 7)


def tagged(strategy, ordinary):
    return strategy.map(lambda value: (value, ordinary))


@st.composite
def mostly(draw, ordinary, *unusual):
    """The ordinary strategy 19 times in 20, so that whole calls get through."""
    if not unusual or not draw(RARELY):
        return draw(ordinary)
    return draw(st.one_of(*unusual))


def real(ordinary_values):
    return mostly(tagged(ordinary_values, True), tagged(st.integers(-3, 3), True),
                  tagged(EXTREME_REALS, False), tagged(NOT_NUMBERS, False))


def integer(ordinary_values):
    return mostly(tagged(ordinary_values, True), tagged(HUGE_INTS, False),
                  tagged(NOT_NUMBERS, False), tagged(st.sampled_from([2.0, 2.5, math.nan]), False))


COUNTS = mostly(integer(st.integers(1, 40)), tagged(st.integers(-2, 0), True))
# Cell sizes and correlation lengths stay where the extended grid is small, or
# go far enough out that it cannot fit an int: both answer at once.
CELL_SIZES = real(st.floats(0.25, 10.0))
# A length of 1e20 puts any axis it reaches beyond an int on its own; a smaller
# far length could make one axis of millions of nodes that still fits.
LENGTHS = mostly(real(st.floats(0.0, 30.0)), tagged(st.sampled_from([1e20, 1e300, -5.0]), False))
# Axis components 0 or of magnitude 0.1 and more, so that no correlation length
# meets a component that shrinks its extent into the costly middle range.
ANGLES = st.sampled_from([0.0, 0.3, math.pi / 6, math.pi / 4, 1.0, math.pi / 2, 2.5])
AXIS_COMPONENT = mostly(tagged(st.integers(-2, 2), True),
                        tagged(st.sampled_from([math.nan, math.inf]), False), tagged(NOT_NUMBERS, False))


@st.composite
def rotated_axes(draw):
    """Two orthogonal axes rotated about z, then about x."""
    a, b = draw(ANGLES), draw(ANGLES)
    first = (math.cos(a), math.sin(a) * math.cos(b), math.sin(a) * math.sin(b))
    second = (-math.sin(a), math.cos(a) * math.cos(b), math.cos(a) * math.sin(b))
    # Rounded, so that cos(pi/2) is 0 and not a residue of 6e-17.
    return [(round(v, 12), True) for v in first + second]


AXES = mostly(rotated_axes(), st.lists(AXIS_COMPONENT, min_size=6, max_size=6))


@st.composite
def structure(draw):
    weight = draw(real(st.floats(-2.0, 5.0)))
    model = draw(integer(st.integers(-2, 12)))
    exponent = draw(real(st.floats(0.0, 2.0)))
    lengths = [draw(LENGTHS) for _ in range(3)]
    items = [weight, model, exponent, *lengths, *draw(AXES)]
    length = draw(st.sampled_from([0, 11, 13])) if draw(RARELY) else 12
    items = (items + [(1.0, True)] * 2)[:length]
    values = tuple(v for v, _ in items)
    ordinary = length == 12 and all(o for _, o in items)
    if draw(RARELY):
        return list(values), False  # a list where a tuple belongs
    return values, ordinary


@st.composite
def structure_list(draw):
    drawn = draw(mostly(st.lists(structure(), min_size=1, max_size=3), st.just([])))
    values = [v for v, _ in drawn]
    ordinary = bool(drawn) and all(o for _, o in drawn)
    if draw(RARELY):
        return tuple(values), False  # a tuple where a list belongs
    if draw(RARELY):
        return "not a list", False
    return values, ordinary


@st.composite
def gen_arguments(draw):
    parts = [draw(COUNTS) for _ in range(3)]
    parts += [draw(CELL_SIZES) for _ in range(3)]
    parts.append(draw(integer(st.integers(-2147483562, 2147483562))))
    parts.append(draw(structure_list()))
    parts.append(draw(real(st.floats(-10.0, 10.0))))
    parts.append(draw(real(st.floats(-1.0, 4.0))))
    parts.append(draw(integer(st.integers(-2, 5))))
    values = [v for v, _ in parts]
    ordinary = all(o for _, o in parts)
    if draw(RARELY):
        return (values + [0])[:draw(st.sampled_from([0, 10, 12]))], False
    return values, ordinary


def refused_at_once_or_small(counts):
    """False for grids gen accepts whose size belongs to the size tests."""
    if not all(type(c) is int and 1 <= c <= C_INT_MAX for c in counts):
        return True
    return math.prod(counts) > C_INT_MAX or math.prod(counts) <= LARGEST_SMALL_GRID


@settings(max_examples=EXAMPLES, deadline=None)
@given(gen_arguments())
def test_any_arguments_give_a_field_or_a_clear_exception(drawn):
    arguments, ordinary = drawn
    assume(len(arguments) < 3 or refused_at_once_or_small(arguments[:3]))
    try:
        field = ZORVEL.gen(*arguments)
    except (TypeError, ValueError, MemoryError) as refused:
        event(type(refused).__name__)
        assert "gen" in str(refused)
        return
    event("array")
    nx, ny, nz = arguments[:3]
    assert field.shape == (nz, ny, nx)
    assert field.dtype == np.float64
    if ordinary and arguments[10] == 0:
        assert np.isfinite(field).all()
