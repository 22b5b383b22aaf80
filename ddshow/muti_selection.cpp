/*
 * Decides which pictures of a list get drawn and in what order. selectItems puts each candidate
 * through isValidItem and returns indexes into the caller's array, so a renderer that draws in
 * that order paints higher priorities over lower ones. Nothing is kept between calls.
 */
#include "muti_selection.h"

#include <algorithm>

#include "colour_convert.h"

namespace ostrels::ddshow {

bool isValidItem(const QN_DDR_MUTI_ITEM& item)
{
    const _vm_screen* p = item.pImage;
    if (!p || (p->format != VM_FMT_YUV420 && p->format != VM_FMT_YVU420)) return false;
    if (p->width <= 8 || p->height <= 8) return false;
    const auto& pl = p->planar;
    if (!pl.plane[0] || !pl.plane[1] || !pl.plane[2]) return false;
    if (!rowsHoldWidth(*p)) return false;
    if (item.nRefWidth <= 8 || item.nRefHeight <= 8) return false;
    // The right and bottom edges are exclusive: 0 to 704 fills a reference 704 wide, and an empty
    // or reversed rectangle fails.
    return 0 <= item.nLeft && item.nLeft < item.nRight && item.nRight <= item.nRefWidth && 0 <= item.nTop &&
           item.nTop < item.nBottom && item.nBottom <= item.nRefHeight;
}

std::vector<int> selectItems(const QN_DDR_MUTI_ITEM* items, int count)
{
    std::vector<int> order;
    if (!items || count <= 0) return order;
    // With 70 items first is 6: items 0 to 5 are ignored whatever their priority, and taken[0]
    // stands for items[6].
    const int first = std::max(0, count - kMaxMutiItems);
    std::vector<bool> taken(size_t(count - first), false);
    // Take the highest priority (the later item on a tie) and put it in front,
    // until nothing is left: the list runs from the lowest priority up.
    for (int round = 0; round < 2 * kMaxMutiItems; ++round) {
        int best = -1;
        for (int i = first; i < count; ++i) {
            if (taken[i - first]) continue;
            if (!isValidItem(items[i])) {
                taken[i - first] = true;
                continue;
            }
            if (best < 0 || items[i].nPriority >= items[best].nPriority) best = i;
        }
        if (best < 0) break;
        taken[best - first] = true;
        // Priorities 5, 1, 5 are picked as index 2, then 0, then 1, which gives the order 1, 0, 2.
        order.insert(order.begin(), best);
    }
    return order;
}

} // namespace ostrels::ddshow
