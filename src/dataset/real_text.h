// A real as the tool and the Python module show it: the shortest text that
// reads back to the same double, laid out as Python's repr() lays it out.
#ifndef TOVRA_DATASET_REAL_TEXT_H
#define TOVRA_DATASET_REAL_TEXT_H

#include <string>

namespace tovra {

// "1.5", "1000.0", "74.169829", "1e+16", "1e-05", "-0.0"; "inf", "-inf"
// and "nan" for the values that are no number. Fixed notation for decimal
// exponents from -4 to 15, exponent notation (two digits at least) beyond.
// Valid JSON for every finite value.
std::string RealText(double v);

}  // namespace tovra

#endif
