#pragma once

#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace vorb::base {

// The program-wide error: an outermost message and the causes below it, outermost first. Each layer
// that passes an error up may wrap it in one more short lower-case context naming its step; the
// process entry prints the chain once, joined by ": ".
class ChainedError : public std::exception {
 public:
  explicit ChainedError(std::string message) : chain_{std::move(message)} {}

  // Wraps this error in an outer context: `context` becomes the outermost text.
  ChainedError&& context(std::string context) && {
    chain_.insert(chain_.begin(), std::move(context));
    return std::move(*this);
  }
  ChainedError& context(std::string context) & {
    chain_.insert(chain_.begin(), std::move(context));
    return *this;
  }

  // The outermost text, then each cause.
  const std::vector<std::string>& chain() const { return chain_; }
  const std::string& message() const { return chain_.front(); }

  // The chained form: every text joined by ": ".
  std::string display() const;

  const char* what() const noexcept override;

 private:
  std::vector<std::string> chain_;
  mutable std::string what_;
};

// Runs `f`; a ChainedError it throws is wrapped in `context` and thrown on, and any other
// std::exception becomes a ChainedError with that context.
template <typename F>
decltype(auto) with_context(const std::string& context, F&& f) {
  try {
    return std::forward<F>(f)();
  } catch (ChainedError& e) {
    e.context(context);
    throw;
  } catch (const std::exception& e) {
    throw ChainedError(e.what()).context(context);
  }
}

// An error from the operating system's errno, worded as the system words it.
ChainedError os_error(int err);

// Whether `err` says the system ran short of descriptors or memory (EMFILE, ENFILE, ENOMEM,
// ENOBUFS): a failure of this process, never a sign of what a file holds or whose it is.
bool is_resource_shortage(int err);

}  // namespace vorb::base
