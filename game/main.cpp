/*
 * Hands the arguments to RunProgram, whose result becomes the exit status.
 */
#include "game/program_entry.h"

int main(int argc, char* argv[]) { return kavro::game::RunProgram(argc, argv); }
