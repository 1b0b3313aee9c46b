#include "app/thread_with_result.h"

namespace corvasse {

ThreadWithResult::~ThreadWithResult() { join(); }
void ThreadWithResult::join() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace corvasse
