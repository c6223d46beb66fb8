// The parameter file tools of the command line: a .PRS file read whole and checked (exactly
// 128 bytes), its 64 values listed one per line (or as CSV), and two files compared value by
// value. Pure text in, text out; the only call out is the file read.
#pragma once
#include <cstdint>
#include <string>

#include "protocol/wire.h"

namespace tarv {

struct ParameterValues {
    int16_t v[PARAMETER_COUNT] = {};
};

// Reads the parameter file at host_path. True with the 64 values; false with the reason in
// plain words ("has 130 bytes; a parameter file has exactly 128", "No such file or directory").
bool load_parameter_values(const std::string& host_path, ParameterValues& out, std::string& reason);

// The 64 parameters, one line each: "%2d %6d" (number, value), or with csv a header line
// "parameter,value" and then "n,v".
std::string parameter_listing(const ParameterValues& p, bool csv);

// The parameters whose values differ, one line each: "%2d %6d %6d" (number, value in a, value
// in b), or with csv a header "parameter,a,b" and then "n,va,vb" (the header only when
// something differs). `differing` gets the number of such parameters.
std::string parameter_differences(const ParameterValues& a, const ParameterValues& b, bool csv,
                                  int& differing);

}  // namespace tarv
