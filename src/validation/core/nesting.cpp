/*
 * Tracks nested validations of embedded files. Each nested() call returns a child one level
 * deeper, whose path lists the digests of all containing files, outermost first, and which shares
 * the parent's budget.
 */
#include "validation/core/nesting.hpp"

#include <algorithm>
#include <utility>

namespace velt {

// The root points budget_ at its own member, so copying is deleted.
NestingContext::NestingContext(std::span<const uint8_t> bytes, uint32_t depth,
                               std::vector<Sha256Digest> path)
    : depth_(depth), bytes_(bytes), path_(std::move(path)), budget_(&own_budget_) {}

NestingContext::NestingContext(std::span<const uint8_t> bytes, uint32_t depth,
                               std::vector<Sha256Digest> path, const Sha256Digest &digest,
                               ValidationBudget &budget)
    : depth_(depth), bytes_(bytes), path_(std::move(path)), digest_(digest), budget_(&budget) {}

bool NestingContext::on_path(const Sha256Digest &digest) {
  if (!digest_)
    digest_ = sha256(bytes_);
  return *digest_ == digest || std::find(path_.begin(), path_.end(), digest) != path_.end();
}

// The parent's digest is computed here if on_path never ran, then appended to a copy of the path;
// the child's own digest comes from the caller.
NestingContext NestingContext::nested(std::span<const uint8_t> bytes, const Sha256Digest &digest) {
  if (!digest_)
    digest_ = sha256(bytes_);
  std::vector<Sha256Digest> path = path_;
  path.push_back(*digest_);
  return NestingContext(bytes, depth_ + 1, std::move(path), digest, *budget_);
}

} // namespace velt
