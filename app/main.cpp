/*
 * Hands the arguments to run_application and returns its exit code.
 */
#include "app/gui/startup.h"

int main(int argc, char** argv) { return kestrune::run_application(argc, argv); }
