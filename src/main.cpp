// KRV1: the KRv application generator.
#include "app/app_main.h"

int main(int argc, char** argv) { return krv::app_main(argc, argv); }
