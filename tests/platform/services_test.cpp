// The services seam and the plain helpers every program uses.
#include <sondrix/platform.h>

#include <gtest/gtest.h>

namespace sondrix::platform {
namespace {

TEST(Services, ScopedServicesSwapsAndRestores)
{
    QStringList shown;
    {
        Services fake = RealServices();
        fake.showMessage = [&](const QString &title, const QString &text) {
            shown << title + u'|' + text;
        };
        ScopedServices scope(fake);
        SetAppTitle(QStringLiteral("Sondrix Browser"));
        ShowMessage(QStringLiteral("a") + NewLine + QStringLiteral("b"));
    }
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.front(), QStringLiteral("Sondrix Browser|a\n\rb"));
    Services after = CurrentServices();
    ASSERT_TRUE(after.showMessage);
    // The real entry is back: the fake's counter no longer grows.
    ScopedServices again(Services{});
    ShowMessage(QStringLiteral("ignored"));
    EXPECT_EQ(shown.size(), 1);
}

}  // namespace
}  // namespace sondrix::platform
