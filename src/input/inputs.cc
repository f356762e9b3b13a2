// The loaded data, in one file so that it is created in this order before
// main and released in the reverse order after it.
#include <map>
#include <vector>

#include "input/network.h"
#include "input/user.h"

std::vector<user> users(kUserTableSize);
std::map<int, int> usermap;
NetworkData network;
