/*
 * Pairs waiting ranks with posts and puts results back into log order. hand_out gives the oldest
 * ask the next post; deliver files results by post number in whatever order they arrive, and ready
 * and pop release them in sequence. stop_at lowers the end and discards results waiting beyond it.
 */
#include "run/post_ledger.h"

#include <algorithm>
#include <utility>

PostLedger::PostLedger(long first, long posts, long window)
    : window_(std::max(1L, window)), next_(first), committed_(first), stop_(std::max(first, posts)) {}

void PostLedger::ask(int rank) {
  if (retired_.count(rank) == 0) asks_.push_back(rank);
}

void PostLedger::retire(int rank) {
  retired_.insert(rank);
  asks_.erase(std::remove(asks_.begin(), asks_.end(), rank), asks_.end());
}

bool PostLedger::hand_out(int* rank, long* post) {
  // With first 0 and window 2, posts 0 and 1 go out; post 2 waits until pop() moves committed_ to
  // 1.
  if (asks_.empty() || next_ >= stop_ || next_ - committed_ >= window_) return false;
  *rank = asks_.front();
  asks_.pop_front();
  *post = next_++;
  return true;
}

void PostLedger::deliver(long post, PostAnalysis analysis) {
  if (post < committed_ || post >= stop_) return;
  waiting_[post] = std::move(analysis);
}

const PostAnalysis* PostLedger::ready() const {
  if (committed_ >= stop_ || waiting_.empty()) return nullptr;
  const auto first = waiting_.begin();
  return first->first == committed_ ? &first->second : nullptr;
}

void PostLedger::pop() {
  waiting_.erase(committed_);
  ++committed_;
}

void PostLedger::stop_at(long post, RunStatus status, const std::string& message) {
  // A post that is already committed cannot be taken back; a failure there
  // would be reported by the commit that found it.
  post = std::max(post, committed_);
  // A first failure exactly at stop_ still records its status, though no post is dropped.
  if (post >= stop_ && status_ != RunStatus::kOk) return;
  if (post > stop_) return;
  stop_ = post;
  status_ = status;
  message_ = message;
  waiting_.erase(waiting_.lower_bound(stop_), waiting_.end());
}
