#include "status_summary.h"

#include <cstdio>

namespace norvane {
namespace {

// Up to and with the first ". " (or the whole text).
std::string FirstSentence(const std::string& text) {
  const size_t end = text.find(". ");
  return end == std::string::npos ? text : text.substr(0, end + 1);
}

std::string Hex(uint64_t value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(value));
  return buf;
}

}  // namespace

std::string StatusSummary(const std::string& source, const DiscoveryReport& report) {
  const RecordUse& record = report.record;
  const std::string memory = source.empty() ? std::string("physical memory") : source;
  std::string line;
  if (!report.source_status.empty()) {
    line = FirstSentence(report.source_status);
    if (report.source_status.find(" No boot log") != std::string::npos) line += " No boot log.";
    if (report.source_status.find(" does not match the dump") != std::string::npos)
      line += " The boot log does not match the dump.";
  } else if (!report.memory_closed.empty() || report.status != DiscoveryStatus::kOk) {
    line = FirstSentence(StatusLine(source, report));
  } else if (!record.used()) {
    // The whole line but the remedy of failed reads.
    const std::string full = StatusLine(source, report);
    const std::string rsdp_at = " at " + Hex(report.rsdp_address) + ".";
    const size_t at = full.find(rsdp_at);
    line = at != std::string::npos ? full.substr(0, at + rsdp_at.size()) : "Read from " + memory + ".";
    if (report.failures.count == 0) {
      line += " Every read succeeded.";
    } else {
      const std::string failed = ReadFailureText(report.failures);
      // Appended in place: GCC 12 -O3 warns falsely of -Wrestrict on " " + substr.
      line += ' ';
      line.append(failed, 0, failed.find(" from 0x"));
      line += '.';
    }
  } else {
    line = "Read from " + memory + ", with what it refused from " + record.source + ".";
  }
  if (!record.disagreements.empty()) line += " The kernel's record and memory disagree.";
  return line;
}

}  // namespace norvane
