#ifndef INFPSM_TOOLS_ORDER_ORDER_COMMAND_H
#define INFPSM_TOOLS_ORDER_ORDER_COMMAND_H

#include <ostream>
#include <string>
#include <vector>

#include "directed_order.h"
#include "order_options.h"

// What infpsm-order has read: the posts laid out for the shuffles, and what
// the table says of them besides the counts.
struct OrderInputs {
  order::PostSet posts;
  long adopters[order::kWindows + 1] = {};  // per window of their own repost, and all
};

// Reads the inputs with the run's own loaders, which print their progress
// on standard output (the program sends it elsewhere). Warnings that do not
// stop the reading go to warnings. False with "PATH:LINE: what is wrong" (or
// "PATH: cannot open: ...") in error on bad input.
bool load_order_inputs(const OrderOptions& options, OrderInputs* inputs,
                       std::vector<std::string>* warnings, std::string& error);

// The class of a count in a stratum key (one byte per variable): 0 for 0,
// floor(d log2(count)) + 1 above (d classes per doubling, 1 to 4), 255 for
// a negative (unreadable) count.
uint64_t count_class(long count, int d);

// Shuffles, summarises and writes the CSV table to out.
void write_order_table(const OrderOptions& options, const OrderInputs& inputs, std::ostream& out);

// The table's header line, without its line end.
extern const char* const kOrderHeader;

#endif
