// Per-frame translation of the queued misses, the reset-time pre-translation, and the worker
// thread that compiles one job at a time.
#include <libtcc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "recomp/sh3_recompiler.h"

namespace vx4k {

void sh3_recompiler::finish_pending() {
  worker_.join();
  std::unique_ptr<TranslationJob> job = std::move(pending_);
  done_ = false;
  counters_.source_bytes += job->source_bytes;
  if (job->error.empty()) install(*job);
}

// Frees what dead modules hold. Their entries were unlinked from the directory when they died
// and no native code runs here, so the entry records and module numbers can serve new modules.
void sh3_recompiler::reclaim() {
  for (uint32_t i = 0; i < modules_.size(); ++i) {
    ModuleRecord& module = modules_[i];
    if (module.live || !module.tcc) continue;
    tcc_delete(module.tcc);
    module.tcc = nullptr;
    module.m = nullptr;
    std::vector<uint32_t>().swap(module.addresses);
    std::vector<uint16_t>().swap(module.opcodes);
    free_entries_.insert(free_entries_.end(), module.entries.begin(), module.entries.end());
    std::vector<uint32_t>().swap(module.entries);
    free_modules_.push_back(i);
  }
}

bool sh3_recompiler::translate_misses(std::string& error) {
  if (pending_) {
    if (!done_.load()) return true;
    const std::string job_error = pending_->error;
    finish_pending();
    if (!job_error.empty()) {
      error = job_error;
      return false;
    }
  }
  reclaim();
  if (misses_.empty()) return true;

  std::vector<uint32_t> taken;
  taken.swap(misses_);
  if (std::getenv("VX4K_RECOMP_DEBUG")) {
    std::fprintf(stderr, "translate %zu misses:", taken.size());
    for (std::size_t i = 0; i < taken.size() && i < 8; ++i) std::fprintf(stderr, " %08X", taken[i]);
    std::fprintf(stderr, "\n");
  }
  for (uint32_t a : taken) {
    const int64_t slot = slot_of(a);
    if (slot >= 0 && status_[slot] == 2) status_[slot] = 0;
  }
  if (taken.size() > kBatchAddresses) {
    misses_.assign(taken.begin() + kBatchAddresses, taken.end());
    taken.resize(kBatchAddresses);
  }

  // Only the walk runs here, between frames: it must see guest memory as the frame left it.
  // Writing the text and compiling it take the worker's time, not the frame loop's.
  auto job = std::make_unique<TranslationJob>();
  if (!discover(taken, *job)) return true;

  if (threaded_) {
    pending_ = std::move(job);
    done_ = false;
    try {
      TranslationJob* work = pending_.get();
      CompileFunction compile = compile_;
      worker_ = std::thread([this, work, compile] {
        write_module_text(*work);
        compile(*work);
        done_.exchange(true);
      });
      return true;
    } catch (const std::system_error&) {
      // No thread to be had: do it all here instead, once.
      job = std::move(pending_);
    }
  }
  write_module_text(*job);
  counters_.source_bytes += job->source_bytes;
  compile_(*job);
  if (!job->error.empty()) {
    error = job->error;
    return false;
  }
  install(*job);
  return true;
}

bool sh3_recompiler::pretranslate(const std::vector<uint32_t>& addresses, std::string& error) {
  for (std::size_t at = 0; at < addresses.size(); at += kBatchAddresses) {
    const std::size_t end = std::min(addresses.size(), at + kBatchAddresses);
    TranslationJob job;
    if (!build_module(std::vector<uint32_t>(addresses.begin() + at, addresses.begin() + end), job)) continue;
    compile_(job);
    if (!job.error.empty()) {
      error = job.error;
      return false;
    }
    install(job);
  }
  return true;
}

}  // namespace vx4k
