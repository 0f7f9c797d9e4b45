/*
 * Checks how a notification server walks its list of dependents, above all when the list changes
 * under the walk. Recorders write each call into a log shared within one test, so the order of the
 * entries is the order of the calls. A recorder's optional action changes the list from inside a
 * call, and Listed then reads back what is left of it. The log is declared before the recorders in
 * each test, because they keep only a pointer to it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/object/object_globals.h"
#include "runtime/object/object_notification.h"

namespace {

using SSystem::SDependentNotification;
using SSystem::SDependentNotificationServer;

// Records every call in a shared log and runs an optional action inside it.
class Recorder : public SDependentNotification {
public:
    Recorder(std::string name, std::vector<std::string>* log) : name(std::move(name)), log(log) {}

    void Notify(SDependentNotificationServer* server, i32 parameter) override {
        log->push_back(name + ":notify:" + std::to_string(parameter));
        lastServer = server;
        // Calling an empty std::function throws, so a recorder without an action has to skip it.
        // The entry is logged before the action runs, so calls made by the action come later in
        // the log.
        if (action)
            action();
    }
    void NotifyUpdate(SDependentNotificationServer* server) override {
        log->push_back(name + ":update");
        lastServer = server;
        if (action)
            action();
    }
    void NotifyRelease(SDependentNotificationServer* server) override {
        log->push_back(name + ":release");
        lastServer = server;
        if (action)
            action();
    }
    // Points the server reference elsewhere without leaving the list.
    void AimServerAt(SDependentNotificationServer* other) { server.Attach(other); }

    std::string name;
    std::vector<std::string>* log;
    std::function<void()> action;
    // The server that made the latest call, kept to compare addresses.
    SDependentNotificationServer* lastServer = nullptr;
};

// Deletes itself from inside its notification.
class SelfDeleting : public Recorder {
public:
    using Recorder::Recorder;
    // The entry is written first, because name and log are gone after the delete. Instances must
    // come from new, and the caller's pointer dangles once the call returns.
    void Notify(SDependentNotificationServer*, i32 parameter) override {
        log->push_back(name + ":notify:" + std::to_string(parameter));
        delete this;
    }
};

// Follows the next links from the first dependent and checks each back link on the way; the first
// one must have none. A wrong back link fails the test but does not stop the walk, so the whole
// list is still returned.
std::vector<SDependentNotification*> Listed(const SDependentNotificationServer& server) {
    std::vector<SDependentNotification*> list;
    SDependentNotification* previous = nullptr;
    for (SDependentNotification* d = server.GetFirstDependent(); d; d = d->GetNext()) {
        EXPECT_EQ(d->GetPrevious(), previous);
        list.push_back(d);
        previous = d;
    }
    return list;
}

using Log = std::vector<std::string>;

TEST(NotificationTest, BroadcastReachesEveryDependentInOrder) {
    Log log;
    SDependentNotificationServer server, ignored;
    Recorder a("a", &log), b("b", &log), c("c", &log);
    server.AddDependent(&a);
    server.AddDependent(&b);
    server.AddDependent(&c);
    EXPECT_EQ(Listed(server), (std::vector<SDependentNotification*>{&a, &b, &c}));
    EXPECT_EQ(a.GetServer(), &server);

    // The server given here must not reach the dependents: lastServer is checked against the
    // sending server below, not against ignored.
    server.Notify(&ignored, 7);
    server.NotifyUpdate(nullptr);
    EXPECT_EQ(log,
              (Log{"a:notify:7", "b:notify:7", "c:notify:7", "a:update", "b:update", "c:update"}));
    EXPECT_EQ(b.lastServer, &server);  // the server passes itself on
    EXPECT_EQ(Listed(server).size(), 3u);
}

TEST(NotificationTest, ReleaseTakesOwnDependentsOffTheList) {
    Log log;
    SDependentNotificationServer server, other;
    Recorder a("a", &log), b("b", &log), c("c", &log);
    server.AddDependent(&a);
    server.AddDependent(&b);
    server.AddDependent(&c);
    // b's server reference names another server during its call: it stays.
    b.action = [&] { b.AimServerAt(&other); };
    // Whether a dependent is taken off is decided after its call, by the server it names then. a
    // and c still name this server and go; b has just been aimed at other and stays.
    server.NotifyRelease(nullptr);
    EXPECT_EQ(log, (Log{"a:release", "b:release", "c:release"}));
    EXPECT_EQ(Listed(server), (std::vector<SDependentNotification*>{&b}));
    EXPECT_EQ(a.GetServer(), &server);  // the reference stays attached
    EXPECT_EQ(a.GetNext(), nullptr);
    EXPECT_EQ(a.GetPrevious(), nullptr);
    // b is still in this server's list, so its reference is put back to match before either is
    // destroyed.
    b.AimServerAt(&server);
}

TEST(NotificationTest, AServerWithoutDependentsCallsNothing) {
    SDependentNotificationServer server;
    server.Notify(nullptr, 1);
    server.NotifyUpdate(nullptr);
    server.NotifyRelease(nullptr);
    EXPECT_EQ(server.GetFirstDependent(), nullptr);
}

TEST(NotificationTest, DependentsMayChangeTheListDuringTheCall) {
    Log log;
    SDependentNotificationServer server;
    // On the heap because a deletes itself during the call; it must not be used after Notify.
    auto* a = new SelfDeleting("a", &log);
    auto* b = new Recorder("b", &log);
    Recorder c("c", &log), late("late", &log);
    server.AddDependent(a);
    server.AddDependent(b);
    server.AddDependent(&c);
    // a destroys itself: the walk goes on to b. b removes itself and adds a
    // newcomer at the end, which this walk still reaches.
    b->action = [&] {
        // b leaves while its own call is running, so the walk must reach c without relying on b
        // still being linked.
        server.RemoveDependent(b);
        server.AddDependent(&late);
    };
    server.Notify(nullptr, 1);
    EXPECT_EQ(log, (Log{"a:notify:1", "b:notify:1", "c:notify:1", "late:notify:1"}));
    EXPECT_EQ(Listed(server), (std::vector<SDependentNotification*>{&c, &late}));
    // b took itself off the list earlier, so deleting it must leave the links between c and late
    // alone.
    delete b;
    EXPECT_EQ(Listed(server), (std::vector<SDependentNotification*>{&c, &late}));
}

TEST(NotificationTest, DestroyingTheSuccessorEndsTheWalk) {
    Log log;
    SDependentNotificationServer server;
    Recorder a("a", &log), c("c", &log);
    auto* b = new Recorder("b", &log);
    server.AddDependent(&a);
    server.AddDependent(b);
    server.AddDependent(&c);
    // b is the next dependent in line while a's call is running.
    a.action = [b] { delete b; };
    server.Notify(nullptr, 2);
    // c gets no call although it is still listed: losing the next dependent ends the walk instead
    // of moving it on to c.
    EXPECT_EQ(log, (Log{"a:notify:2"}));
    EXPECT_EQ(Listed(server), (std::vector<SDependentNotification*>{&a, &c}));
}

TEST(NotificationTest, ServersForwardToTheirOwnDependents) {
    Log log;
    SDependentNotificationServer top, middle;
    Recorder leaf("leaf", &log), direct("direct", &log);
    // A server can be a dependent itself. It answers a call by calling its own dependents, so leaf
    // is logged before direct, which comes after middle in top's list.
    top.AddDependent(&middle);
    top.AddDependent(&direct);
    middle.AddDependent(&leaf);
    top.Notify(nullptr, 3);
    EXPECT_EQ(log, (Log{"leaf:notify:3", "direct:notify:3"}));
    EXPECT_EQ(leaf.lastServer, &middle);
    EXPECT_EQ(direct.lastServer, &top);
    // Registering with another server leaves the first one's list.
    top.AddDependent(&leaf);
    // leaf was middle's only dependent, so the move leaves that list empty.
    EXPECT_EQ(middle.GetFirstDependent(), nullptr);
    EXPECT_EQ(Listed(top), (std::vector<SDependentNotification*>{&middle, &direct, &leaf}));
    top.RemoveDependent(&middle);
    middle.RemoveDependent(&leaf);  // not its dependent: nothing
    EXPECT_EQ(Listed(top), (std::vector<SDependentNotification*>{&direct, &leaf}));
}

TEST(NotificationTest, DependentsOutliveTheirServer) {
    Log log;
    Recorder a("a", &log), b("b", &log), c("c", &log);
    {
        // Destroyed before the recorders, so they must not be left pointing at it.
        SDependentNotificationServer server;
        server.AddDependent(&a);
        server.AddDependent(&b);
        server.AddDependent(&c);
    }
    EXPECT_EQ(b.GetServer(), nullptr);
    // What is left of the list closes up as its members go.
}

TEST(NotificationTest, TheGlobalServer) {
    // Holds only while nothing in the test program has registered with the global server.
    EXPECT_EQ(SSystem::GlobalNotificationServer.GetFirstDependent(), nullptr);
    EXPECT_EQ(SSystem::GlobalNotificationServer.GetServer(), nullptr);
    EXPECT_STREQ(SSystem::GlobalNotificationServer.GetClassName(),
                 "SSystem::SDependentNotificationServer");
    EXPECT_TRUE(SSystem::GlobalNotificationServer.IsKindOf(&SDependentNotification::classInfo));
    // The menu command table is an ordinary owning string array; its names
    // are deleted at exit.
    const u32 before = ZerovaGL::ZGLWindowMenuCommandTable.GetLength();
    // The table takes over the string, so it is not deleted here.
    const int index = ZerovaGL::ZGLWindowMenuCommandTable.Add(new SSystem::SString(u"File.Open"));
    EXPECT_EQ(index, static_cast<int>(before));
    EXPECT_EQ(ZerovaGL::ZGLWindowMenuCommandTable.GetAt(before)->CompareWide(u"File.Open"), 0);
}

}  // namespace
