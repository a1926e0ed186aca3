#pragma once
#include <string>

namespace engine {

// The calling thread's stack, one frame per line, innermost first;
// `skip` leaves out that many frames above the caller.
std::string CaptureStackTrace(int skip = 0);

// "Type: message" for the exception being handled; call inside a catch block.
std::string DescribeCurrentException();

}  // namespace engine
