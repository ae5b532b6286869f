// The program's numeric steps on matrices from Python: refinement, eigenvalues, similarity indices.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace pyqsm {

namespace py = pybind11;

// (R, original sum, EJR sum) by numerics::ejrrefine.
py::tuple refine(const py::object& z);

// (ascending eigenvalues, sweep count) by driver::diagonalise, as a run computes them. The
// slow-convergence warning the program prints becomes a RuntimeWarning.
py::tuple eigenvalues(const py::object& r);

// C by numerics::simindex.
py::object similarity_index(const py::object& r);

// The number of threads the eigenvalue routine works with; 0 restores the
// program's own choice. For tests.
void set_threads(int threads);
// The number set_threads() left.
int chosen_threads();

}  // namespace pyqsm
