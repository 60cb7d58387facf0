// What a piece of the program writes to standard output, as the bytes that arrive there.
#pragma once

#include <functional>
#include <string>

std::string captured_output(const std::function<void()>& action);
