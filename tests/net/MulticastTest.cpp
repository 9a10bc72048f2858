#include <gtest/gtest.h>

#include "net/Multicast.h"

using namespace tw::net;

namespace {

InterfaceAddress Local(uint32_t index, const char* text) {
    InterfaceAddress address;
    address.interface_index = index;
    address.bytes = IPv6Address::parse(text).bytes;
    return address;
}

std::vector<InterfaceAddress> gInterfaces;
int gQueryError = 0;

int FakeQuery(std::vector<InterfaceAddress>& out) {
    out = gQueryError ? std::vector<InterfaceAddress>{} : gInterfaces;
    return gQueryError;
}

std::vector<std::string> Texts(const std::vector<IPv6Address>& addresses) {
    std::vector<std::string> texts;
    for (const IPv6Address& a : addresses) texts.push_back(a.to_string());
    return texts;
}

}  // namespace

// Runs the frame listener over the fake interfaces; leaves the shared list empty afterwards.
class MulticastTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_interface_query(FakeQuery);
        gInterfaces.clear();
        gQueryError = 0;
        Refresh();
    }
    void TearDown() override {
        gInterfaces.clear();
        gQueryError = 0;
        Refresh();
        set_interface_query(nullptr);
    }
    static void Refresh() {
        interface_change_callback();
        multicast_frame();
    }
};

TEST_F(MulticastTest, AllNodesGroupPerLinkLocalInterfaceInOrder) {
    std::vector<IPv6Address> groups = multicast_groups_for({
        Local(12, "fe80::a"),
        Local(12, "2001:db8::1"),  // not link-local
        Local(4, "fe80::b"),
        Local(1, "::1"),
        Local(4, "febf::c"),  // a second link-local address on interface 4 stays a duplicate
    });
    EXPECT_EQ(Texts(groups), (std::vector<std::string>{"ff02::1%4", "ff02::1%4", "ff02::1%12"}));
    EXPECT_TRUE(multicast_groups_for({}).empty());
}

TEST_F(MulticastTest, EnumeratorsHearOnlyOfChanges) {
    std::vector<std::string> heardA, heardB;
    int callsA = 0, callsB = 0;
    auto a = create_multicast_enumerator([&](const std::vector<IPv6Address>& list) {
        ++callsA;
        heardA = Texts(list);
    });
    auto b = create_multicast_enumerator([&](const std::vector<IPv6Address>& list) {
        ++callsB;
        heardB = Texts(list);
    });

    gInterfaces = {Local(12, "fe80::1"), Local(4, "fe80::2")};
    multicast_frame();  // not dirty: nothing happens
    EXPECT_EQ(callsA, 0);
    Refresh();
    EXPECT_EQ(callsA, 1);
    EXPECT_EQ(callsB, 1);
    EXPECT_EQ(heardA, (std::vector<std::string>{"ff02::1%4", "ff02::1%12"}));
    EXPECT_EQ(Texts(a->get_addresses()), heardA);

    // A change notice that leaves the list as it was calls no one.
    gInterfaces = {Local(4, "fe80::2"), Local(12, "fe80::1"), Local(3, "2001:db8::5")};
    Refresh();
    EXPECT_EQ(callsA, 1);

    // A destroyed enumerator is not called.
    b.reset();
    gInterfaces = {Local(4, "fe80::2")};
    Refresh();
    EXPECT_EQ(callsA, 2);
    EXPECT_EQ(callsB, 1);
    EXPECT_EQ(heardA, (std::vector<std::string>{"ff02::1%4"}));

    // A failed query empties the list, which is a change.
    gQueryError = 105;
    Refresh();
    EXPECT_EQ(callsA, 3);
    EXPECT_TRUE(heardA.empty());
}

TEST_F(MulticastTest, NewestEnumeratorIsCalledFirstAndEmptyCallbackRefused) {
    std::string order;
    auto first = create_multicast_enumerator([&](const std::vector<IPv6Address>&) { order += "1"; });
    auto second = create_multicast_enumerator([&](const std::vector<IPv6Address>&) { order += "2"; });
    auto third = create_multicast_enumerator([&](const std::vector<IPv6Address>&) { order += "3"; });
    second.reset();  // unlinking from the middle keeps the others linked
    gInterfaces = {Local(2, "fe80::1")};
    Refresh();
    EXPECT_EQ(order, "31");
    EXPECT_THROW(create_multicast_enumerator(nullptr), std::invalid_argument);
}

// The system's own query and the change watcher work on this machine (loopback has no link-local
// address, so the list may well be empty).
TEST_F(MulticastTest, SystemInterfacesAndWatcher) {
    std::vector<InterfaceAddress> interfaces;
    EXPECT_EQ(list_ipv6_interface_addresses(interfaces), 0);
    multicast_startup();
    multicast_shutdown();
}

TEST_F(MulticastTest, TheWatcherStartsWithTheFirstEnumeratorAfterStartUp) {
    auto before = create_multicast_enumerator([](const std::vector<IPv6Address>&) {});
    EXPECT_FALSE(multicast_watching());  // nothing asked for it
    before.reset();

    multicast_startup();
    multicast_frame();  // the first frame's look: no interfaces yet
    EXPECT_FALSE(multicast_watching());
    gInterfaces = {Local(7, "fe80::7")};
    std::vector<std::string> heard;
    auto enumerator = create_multicast_enumerator([&](const std::vector<IPv6Address>& list) { heard = Texts(list); });
    EXPECT_TRUE(multicast_watching());
    // Changes made before the watcher ran are picked up by the next frame.
    multicast_frame();
    EXPECT_EQ(heard, (std::vector<std::string>{"ff02::1%7"}));
    multicast_shutdown();
    EXPECT_FALSE(multicast_watching());
}
