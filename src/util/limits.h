#ifndef INFPSM_UTIL_LIMITS_H
#define INFPSM_UTIL_LIMITS_H

// The run's user table holds this many users: every user index (a node of
// the network that is the source of edges, a line of the user map, a user in
// the adoption log) is below it.
constexpr int kUserTableSize = 1800000;

#endif
