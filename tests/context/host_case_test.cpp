// A build whose host is written with capital letters ("WWW.Oveltrin.EXAMPLE"): the stored address
// has the host in lower case, as the URL Standard's host parsing gives it.
#include <gtest/gtest.h>

#include <cstddef>
#include <variant>

#include "context/builder.hpp"
#include "context/packed_assets.hpp"
#include "context/site_host.hpp"

TEST(ContextHost, ACapitalisedHostIsStoredInLowerCase) {
    ASSERT_EQ(ulm::site_host, "WWW.Oveltrin.EXAMPLE");
    alignas(ulm::ApplicationContext) std::byte storage[sizeof(ulm::ApplicationContext)];
    ulm::ApplicationContext& c = ulm::build_application_context(
        reinterpret_cast<ulm::ApplicationContext*>(storage), ulm::packed_asset_table());
    const auto& url = c.settings.appSection.windowList.at(0).url;
    ASSERT_TRUE(std::holds_alternative<ulm::ExternalSite>(url));
    EXPECT_EQ(std::get<ulm::ExternalSite>(url).url.href(),
              "https://www.oveltrin.example/ulmareth/");
    EXPECT_EQ(std::get<ulm::ExternalSite>(url).url.hostname(), "www.oveltrin.example");
    c.~ApplicationContext();
}
