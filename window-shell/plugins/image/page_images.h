#pragma once

// The part of a page that its images draw on: the decoded bytes its images
// hold, and the decodes it has running with the bytes they were given. A
// decode on a worker keeps the budgets it took from (a budget lives as long
// as its last hold), and learns from `gone` that its page has closed, so
// that it stops. No GTK.

#include <atomic>
#include <memory>

#include "window-shell/core/page/budget.h"
#include "window-shell/core/page/page_limits.h"

namespace yarvo::shell {

struct PageImages {
  std::shared_ptr<Budget> decoded = Budget::create(page_limits::kImageBytes);
  std::shared_ptr<Budget> decodes = Budget::create(page_limits::kImageDecodes);
  std::shared_ptr<Budget> decode_input = Budget::create(page_limits::kImageDecodeInputBytes);
  std::shared_ptr<std::atomic<bool>> gone = std::make_shared<std::atomic<bool>>(false);

  PageImages() = default;
  PageImages(const PageImages&) = delete;
  PageImages& operator=(const PageImages&) = delete;
  ~PageImages() { gone->store(true); }
};

}  // namespace yarvo::shell
