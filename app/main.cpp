// The program's entry: the program takes no command-line arguments; everything it needs is
// wired in runProgram.
#include "app/wiring.h"

int main() { return qv::runProgram(); }
