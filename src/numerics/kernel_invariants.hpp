// The order of operations the pair visits keep: the numbered invariants the kernel's files cite.
//
// The element-by-element algorithm visits the pairs (p, q), p < q, row by
// row, and rotation (p, q) updates, for every other j, the element pair
// x = (j, p), y = (j, q). The kernel reaches every element with the same
// operations in the same order, only grouped differently (blocks of a pivot
// row, vector lanes, groups of pivot rows, windows of columns shared among
// threads), so that every bit of the result is the same. Why:
//
// 1. (blocks) within one pivot row p, every element takes the
//    row's rotations in the order of q. Within one rotation the updates of
//    different j are independent; an element (i, j) with p < i < j is changed by
//    rotation (p, i) and then by (p, j): the first falls in the block of i, the
//    second in the later block of j (or later in the same block). So the
//    blocking changes no bit. Vector lanes hold different j (Invariant 2).
//
// 2. (lanes) a vector lane holds the element of one j and takes
//    exactly the scalar operations of that element, in the same order. Vector
//    arithmetic here is element by element, one IEEE operation per statement as
//    for a double; contraction is off for the whole build and no FMA builtin is
//    used, so nothing is fused; loads, stores, splats and the tiles' shuffles
//    only move values. So a lane's bits are those of the scalar code.
//
// 3. (groups) an element (i, j), i < j, outside the group's rows is changed
//    by rotations (r, i) and (r, j) of each pivot row r: all of them where the
//    columns i and j are visited, where the pivot rows come lowest first, and
//    within a pivot row (r, i) before (r, j) as before (Invariant 1).
// 4. (accumulators) pivot row r's elements (r, j) are kept in its accumulator,
//    loaded when r first reaches them (j below the group: at r's first
//    columns; j beyond r: at the columns of j), by which time the lower pivot
//    rows of the group have done everything they do to them; and the higher
//    ones leave them alone but for:
// 5. (lower pivot rows) the elements (r', j) of a lower pivot row r' of the group,
//    which pivot row r > r' changes as its x = (r', r) and y = (r', q): in the
//    sequential order those updates come after all of row r' is done. They
//    are deferred to the end of the group (finish_group), before anything is
//    written back.
// 6. (diagonal) E and z: pivot row r reads E(q) where the column q is
//    visited, after the lower rows' rotations (r', q), made there, have
//    changed it. The last of them, (r', r), comes before r reaches its first
//    column r + 1; from then on E(r) and z(r) change by r's own rotations
//    alone, so r may keep them apart while it is visited.
//
// 7. (windows) with helper threads, a group's columns are cut into windows;
//    a window's columns are touched by the thread that took it alone, and there by the pivot rows in order, as on one
//    thread; a pivot row goes through the windows in order, its accumulator passing from thread to thread, so every
//    element still takes its rotations in the order of the pivot rows and, within one, of q (Invariants 3 and 4 hold as
//    on one thread). The threads work on different pivot rows and windows at the same time, a wavefront. E and z of the
//    pivot row pass along with its accumulator; those of a column q are changed only in q's window (Invariant 6). The
//    lower pivot rows' own elements wait for the group's end, as on one thread (Invariant 5).
//
// 8. (rows below) the elements (j, q), j < p, below a group take its
//    rotations (r, q) with x = (j, r); no angle of the group reads them, and
//    nothing else of the group touches them. With helper threads they are
//    left out of the pipeline and done once the group's rotations are known:
//    for each row j on its own, the pivot rows lowest first, each in the
//    order of q, so every element takes the same rotations in the same order
//    (Invariants 1 and 3). The next group's pipeline, which goes on at the same
//    time, touches only elements (i, j) with both indices past the group, and
//    the rows below the next group wait for the next group's job to end.
#pragma once
