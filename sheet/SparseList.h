#pragma once

#include <array>
#include <map>
#include <optional>
#include <utility>

namespace corvane::sheet {

// A list indexed by any int (header bands use negative indexes) that stores only the entries that
// were set, in blocks of 16 entries, so an empty region of a sheet costs nothing. Elements keep
// their address until they are erased.
template <class T>
class SparseList final {
public:
    const T *find(int index) const {
        auto block = m_blocks.find(blockOf(index));
        if (block == m_blocks.end() || !block->second[slotOf(index)]) {
            return nullptr;
        }
        return &*block->second[slotOf(index)];
    }

    T *find(int index) {
        return const_cast<T *>(static_cast<const SparseList &>(*this).find(index));
    }

    // The element at the index, made from the arguments if absent.
    template <class... Args>
    T &ensure(int index, Args &&...args) {
        auto &slot = m_blocks[blockOf(index)][slotOf(index)];
        if (!slot) {
            slot.emplace(std::forward<Args>(args)...);
        }
        return *slot;
    }

    void set(int index, T value) { m_blocks[blockOf(index)][slotOf(index)] = std::move(value); }

    void erase(int index) {
        auto block = m_blocks.find(blockOf(index));
        if (block == m_blocks.end()) {
            return;
        }
        block->second[slotOf(index)].reset();
        dropIfEmpty(block);
    }

    // Erases every element at the index and beyond.
    void eraseFrom(int index) {
        for (auto block = m_blocks.lower_bound(blockOf(index)); block != m_blocks.end();) {
            for (int slot = 0; slot < kBlockSize; ++slot) {
                if (block->first * kBlockSize + slot >= index) {
                    block->second[slot].reset();
                }
            }
            block = dropIfEmpty(block);
        }
    }

    bool isEmpty() const { return m_blocks.empty(); }

    // Calls f(index, element) for every stored element, in ascending index order.
    template <class F>
    void forEach(F &&f) {
        for (auto &[block, entries] : m_blocks) {
            for (int slot = 0; slot < kBlockSize; ++slot) {
                if (entries[slot]) {
                    f(block * kBlockSize + slot, *entries[slot]);
                }
            }
        }
    }

    template <class F>
    void forEach(F &&f) const {
        for (const auto &[block, entries] : m_blocks) {
            for (int slot = 0; slot < kBlockSize; ++slot) {
                if (entries[slot]) {
                    f(block * kBlockSize + slot, *entries[slot]);
                }
            }
        }
    }

private:
    static constexpr int kBlockSize = 16;
    using Block = std::array<std::optional<T>, kBlockSize>;
    using Blocks = std::map<int, Block>;

    // Floor division, so that -1 falls into block -1 and not block 0.
    static int blockOf(int index) {
        return index >= 0 ? index / kBlockSize : -((-index - 1) / kBlockSize) - 1;
    }
    static int slotOf(int index) { return index - blockOf(index) * kBlockSize; }

    typename Blocks::iterator dropIfEmpty(typename Blocks::iterator block) {
        for (const auto &slot : block->second) {
            if (slot) {
                return std::next(block);
            }
        }
        return m_blocks.erase(block);
    }

    Blocks m_blocks;
};

}  // namespace corvane::sheet
