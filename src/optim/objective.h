#ifndef INFPSM_OPTIM_OBJECTIVE_H
#define INFPSM_OPTIM_OBJECTIVE_H

#include <functional>
#include <vector>

// A smooth objective: returns f(x) and writes its gradient into grad, which
// already has x's length.
using Objective =
    std::function<double(const std::vector<double>& x, std::vector<double>& grad)>;

#endif
