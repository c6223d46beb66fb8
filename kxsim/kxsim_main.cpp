#include "kxsim/controller.h"

int main() { return 0; }
