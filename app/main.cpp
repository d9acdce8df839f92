// The quorvane executable: main thread hands over to run.
#include "app/run.h"

int main(int argc, char** argv) { qv::run(argc, argv); }
