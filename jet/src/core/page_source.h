#pragma once
// What the codecs that follow pointers across pages need from the pager.

#include <cstdint>
#include <memory>

#include "core/bytes.h"

namespace jet {

using PageRef = std::shared_ptr<const Bytes>;

class PageSource {
public:
    virtual ~PageSource() = default;
    virtual std::uint32_t page_size() const = 0;
    virtual std::uint32_t page_count() const = 0;
    // The page's bytes (decrypted). Error(Corrupt) for a page beyond the file.
    virtual PageRef page(std::uint32_t number) = 0;
    // A number that is different whenever the page's bytes may differ from
    // when it last had this number; 0: not kept (compare the bytes instead).
    virtual std::uint64_t page_version(std::uint32_t /*number*/) const { return 0; }
};

// Writable pages inside a transaction. A span from modify() stays valid until
// the transaction ends; re-read pages after modifying them.
class PageStore : public PageSource {
public:
    virtual MutByteSpan modify(std::uint32_t number) = 0;
};

}  // namespace jet
