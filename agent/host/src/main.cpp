// The agent's service program.
#include "UlvorlinkAgent/UlvorlinkAgentFactory.h"

int main(int argc, char** argv) { return ulvor::ulvorlink::runUlvorlinkAgent(argc, argv); }
