/*
 * Passes the command line to run and exits with its result.
 */
#include "halvora/app/run.hpp"

int main(int argc, char** argv) { return halvora::app::run(argc, argv); }
