#pragma once

// An output text written through a raw pointer and grown ahead of need, for the writers of the
// message layer that emit many small pieces. Internal to the message layer.

#include <algorithm>
#include <cstring>

#include "platform/Text.h"

namespace message::detail {

class TextBuffer {
  public:
    explicit TextBuffer(std::size_t expected) {
        buffer_.resize(expected + 64);
        d_ = buffer_.data();
        end_ = d_ + buffer_.size();
    }

    void Ensure(std::size_t n) {
        if (static_cast<std::size_t>(end_ - d_) < n) Grow(n);
    }
    void Push(char16_t c) {
        Ensure(1);
        *d_++ = c;
    }
    void Push2(char16_t a, char16_t b) {
        Ensure(2);
        d_[0] = a;
        d_[1] = b;
        d_ += 2;
    }
    void Append(const char16_t* begin, std::size_t n) {
        Ensure(n);
        if (n <= 16) {
            // Most pieces are short: a loop beats a call.
            for (std::size_t i = 0; i < n; ++i) d_[i] = begin[i];
        } else {
            std::memcpy(d_, begin, n * sizeof(char16_t));
        }
        d_ += n;
    }
    void Append(TextView s) { Append(s.data(), s.size()); }
    void AppendAscii(const char* begin, const char* end) {
        const auto n = static_cast<std::size_t>(end - begin);
        Ensure(n);
        for (std::size_t i = 0; i < n; ++i) d_[i] = static_cast<unsigned char>(begin[i]);
        d_ += n;
    }
    // Unchecked writes after Ensure.
    char16_t* Cursor() { return d_; }
    void Advance(std::size_t n) { d_ += n; }

    std::size_t size() const { return static_cast<std::size_t>(d_ - buffer_.data()); }
    TextView View() const { return TextView(buffer_.data(), size()); }
    Text Take() {
        buffer_.resize(size());
        return std::move(buffer_);
    }

  private:
    void Grow(std::size_t n) {
        const std::size_t used = size();
        buffer_.resize(std::max(buffer_.size() * 2, used + n));
        d_ = buffer_.data() + used;
        end_ = buffer_.data() + buffer_.size();
    }

    Text buffer_;
    char16_t* d_;
    char16_t* end_;
};

// The string as the compact form writes it, quotes included.
void AppendJsonString(TextView text, TextBuffer& out);

}  // namespace message::detail
