#pragma once

#include <memory>
#include <vector>

namespace brindle {

class BLBrowserView;
class BLModel;

// The media browser's data source and delegate (the tool holding the items).
// The browser owns no items: it asks for them each time and reports every
// change the user makes. Every message carries the browser.
class BLBrowserViewDelegete {
  public:
    virtual ~BLBrowserViewDelegete() = default;

    virtual int numberOfItemsOf(BLBrowserView* browser) = 0;
    // The items in the order they are shown.
    virtual std::vector<std::shared_ptr<BLModel>> itemsOf(BLBrowserView* browser) = 0;
    // The item at `index` (0 .. count - 1).
    virtual std::shared_ptr<BLModel> itemOf(int index, BLBrowserView* browser) = 0;
    // Moves the item at `from` to `to`; answers whether it moved.
    virtual bool moveAt(int from, int to, BLBrowserView* browser) = 0;
    virtual void removeWithItem(const std::shared_ptr<BLModel>& item, BLBrowserView* browser) = 0;
    // `item`'s `cutRange` was changed in the play panel.
    virtual void changeSelectedPartOf(const std::shared_ptr<BLModel>& item,
                                      BLBrowserView* browser) = 0;
    // The user is about to adjust `item`'s part.
    virtual void begin_adjust_cut_rangeOf(const std::shared_ptr<BLModel>& item,
                                          BLBrowserView* browser) = 0;

    // Optional: a drag of `item` starts / has ended (dropped or not).
    virtual void beginDragingWithItem(const std::shared_ptr<BLModel>& item,
                                      BLBrowserView* browser) {
        (void)item;
        (void)browser;
    }
    virtual void finishedDragingWithItem(const std::shared_ptr<BLModel>& item,
                                         BLBrowserView* browser) {
        (void)item;
        (void)browser;
    }
};

}  // namespace brindle
