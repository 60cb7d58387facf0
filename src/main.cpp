// The program's entry point. The run itself lives in the core library, where the tests reach it.
#include "run.hpp"

int main(int argc, char** argv) {
    return quorvane_main(argc, argv);
}
