#include "analysis/instance_file.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "util/util.h"

InstanceLineReader::InstanceLineReader(std::FILE* file) : file_(file), chunk_(1 << 16) {}

bool InstanceLineReader::Fill() {
  pos_ = 0;
  end_ = std::fread(chunk_.data(), 1, chunk_.size(), file_);
  if (end_ == 0 && std::ferror(file_)) failed_ = true;
  return end_ > 0;
}

bool InstanceLineReader::Prefetch() {
  if (pos_ == end_) Fill();
  return !failed_;
}

bool InstanceLineReader::Next(std::string& piece) {
  piece.clear();
  while (piece.size() < kPieceLimit) {
    if (pos_ == end_ && !Fill()) break;
    std::size_t take = end_ - pos_;
    if (take > kPieceLimit - piece.size()) take = kPieceLimit - piece.size();
    const char* p = chunk_.data() + pos_;
    const void* nl = std::memchr(p, '\n', take);
    if (nl != nullptr) take = static_cast<std::size_t>(static_cast<const char*>(nl) - p) + 1;
    piece.append(p, take);
    pos_ += take;
    if (nl != nullptr) break;
  }
  if (piece.empty()) return false;
  line_ = next_line_;
  if (piece.back() == '\n') ++next_line_;
  return true;
}

RowKind ParseInstanceRow(const std::string& line, Sample& sample) {
  // The line end stays attached to the last field, so that String2Int, which
  // forgives one trailing non-digit, forgives only the line end there: "2x\n"
  // is malformed. A "\r\n" (or a lone '\r' ending the piece) counts as "\n".
  std::string body = line;
  if (!body.empty() && body.back() == '\r') {
    body.back() = '\n';
  } else if (body.size() >= 2 && body[body.size() - 1] == '\n' && body[body.size() - 2] == '\r') {
    body.erase(body.size() - 2, 1);
  }
  std::vector<std::string> fields = Util::StringSplit(body, ' ');
  // Trailing blanks leave the line end as a field of its own: it is no field.
  if (!fields.empty() && fields.back() == "\n") fields.pop_back();
  if (fields.empty()) return RowKind::kBlank;
  if (fields.size() < 2) return RowKind::kShort;
  sample.adopted = Util::String2Int(fields[0]);
  sample.exposure = Util::String2Int(fields[1]);
  for (std::size_t i = 2; i < fields.size(); ++i) {
    std::string& text = fields[i];
    if (!text.empty() && text.back() == '\n') text.pop_back();
    double v;
    if (!ReadDecimal(text, v)) {
      std::printf("Error when formating string to integer!\n");
      v = -1;
    }
    sample.AddFeature(v);
  }
  return RowKind::kRow;
}
