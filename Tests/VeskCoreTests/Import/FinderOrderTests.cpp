// The file manager's order of the importers: numbers by value, letter case ignored, equal names stable.

#include "Import/FinderOrder.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

TEST(FinderOrder, NaturalCaseInsensitiveAndStable)
{
    struct Named {
        QString name;
        int input;
    };
    std::vector<Named> items{{"image10.png", 0}, {"Image2.png", 1}, {"b", 2}, {"image1.png", 3}, {"B", 4}, {"a", 5}, {"b", 6}};
    FinderOrder::sort(items, [](const Named& item) -> const QString& { return item.name; });
    QStringList names;
    std::vector<int> inputs;
    for (const Named& item : items) {
        names.append(item.name);
        inputs.push_back(item.input);
    }
    EXPECT_EQ(names, (QStringList{"a", "b", "B", "b", "image1.png", "Image2.png", "image10.png"}));
    // "b", "B" and "b" compare equal: they keep the order they came in.
    EXPECT_EQ(inputs, (std::vector<int>{5, 2, 4, 6, 3, 1, 0}));
}

} // namespace
