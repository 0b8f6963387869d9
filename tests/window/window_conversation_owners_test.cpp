// The Conversations window's "Process" column over a (fake) live capture
// whose frames carry this test's own loopback sockets: the real capture
// worker, the real lookup through sock_diag and /proc, the real model.
#include "statistics/gui/conversation_owners.h"
#include "statistics/gui/statistics_models.h"
#include "statistics/gui/statistics_windows.h"
#include "tests/support/loopback_socket.h"
#include "tests/window/window_fixture.h"

#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrune::test {
namespace {

FrameSpec loopback_frame(quint16 local_port, quint16 remote_port) {
    FrameSpec frame = tcp_frame();
    frame.ipv4 = AddressPair{address(u"127.0.0.1"), address(u"198.51.100.9")};
    frame.tcp = PortPair{local_port, remote_port};
    return frame;
}

class ConversationOwnersTest : public WindowTest {
protected:
    StatisticsWindows& stats() { return *parts().statistics_windows(); }
    ConversationModel& model() { return *stats().port_pairs_model; }
    int process_column() { return model().columnCount() - 1; }
    // The Process cell of the row whose Port A is `port`.
    QString owner_of(quint16 port) {
        for (int row = 0; row < model().rowCount(); ++row)
            if (model().data(model().index(row, 2), Qt::DisplayRole) == QString::number(port))
                return model().data(model().index(row, process_column()), Qt::DisplayRole).toString();
        return QStringLiteral("(no row)");
    }
};

TEST_F(ConversationOwnersTest, LiveCaptureOfThisHostShowsEachConversationsProcess) {
    const LoopbackSocket listener(SocketProtocol::Tcp);
    const quint16 own_port = listener.endpoint.port;
    ASSERT_NE(own_port, 0);
    LoopbackSocket gone(SocketProtocol::Tcp);
    const quint16 gone_port = gone.endpoint.port;
    gone.close();
    const QString own = own_name() + " (" + QString::number(getpid()) + ")";

    stats().show_conversations();
    EXPECT_EQ(model().columnCount(), 17);  // nothing captured live yet: no column
    parts().btn_start()->click();
    ASSERT_TRUE(wait_for([&] { return model().columnCount() == 18; }));
    EXPECT_EQ(model().headerData(process_column(), Qt::Horizontal, Qt::DisplayRole).toString(), "Process");
    feed->push(loopback_frame(own_port, 80));
    feed->push(loopback_frame(gone_port, 81));
    feed->push(tcp_frame(1));  // neither end is this host's
    ASSERT_TRUE(wait_for([&] { return model().rowCount() == 3 && owner_of(gone_port) == "unknown"; }));
    ASSERT_TRUE(wait_for([&] { return owner_of(own_port) == own; })) << owner_of(own_port).toStdString();
    EXPECT_EQ(owner_of(40001), "");
    // An answer for a row already shown repaints the column's cells.
    QSignalSpy repainted(&model(), &QAbstractItemModel::dataChanged);
    stats().owners->lookup->request({"198.51.100.7", 40001, SocketProtocol::Tcp});
    ASSERT_TRUE(wait_for([&] { return !repainted.isEmpty(); }));
    EXPECT_EQ(repainted[0][0].toModelIndex().column(), process_column());
    EXPECT_EQ(repainted[0][1].toModelIndex().row(), 2);
    EXPECT_EQ(owner_of(40001), "unknown");

    // Sorted by the column, and exported with it.
    stats().port_pairs_view->sortByColumn(process_column(), Qt::DescendingOrder);
    const QStringList csv = model().csv().split("\r\n");
    ASSERT_EQ(csv.size(), 5);
    EXPECT_TRUE(csv[0].endsWith(",Bits/s B → A,Process")) << csv[0].toStdString();
    EXPECT_TRUE(csv[1].endsWith("," + own)) << csv[1].toStdString();
    EXPECT_TRUE(csv[2].endsWith(",unknown")) << csv[2].toStdString();
    EXPECT_TRUE(csv[3].endsWith(",unknown")) << csv[3].toStdString();

    // CLEAR while the capture runs: the answers go, the column stays, and
    // an end seen again is asked again.
    parts().btn_log_clear()->click();
    ASSERT_EQ(model().columnCount(), 18);
    feed->push(loopback_frame(own_port, 82));
    ASSERT_TRUE(wait_for([&] { return owner_of(own_port) == own; })) << owner_of(own_port).toStdString();

    // Stopped and cleared: the column goes; a capture over ssh never shows it.
    parts().btn_stop()->click();
    parts().btn_log_clear()->click();
    ASSERT_TRUE(wait_for([&] { return model().columnCount() == 17; }));
    window->set_command_line_remote_hosts({RemoteTarget{std::nullopt, QStringLiteral("web1"), std::nullopt}});
    parts().btn_start()->click();
    feed->push(loopback_frame(own_port, 83));
    ASSERT_TRUE(wait_for([&] { return model().rowCount() == 1; }));
    QTest::qWait(200);
    EXPECT_EQ(model().columnCount(), 17);
    EXPECT_FALSE(stats().owners->lookup->result({"127.0.0.1", own_port, SocketProtocol::Tcp}));
    parts().btn_stop()->click();
}

TEST(ConversationOwnerText, OneEndOrBothOfThisHost) {
    SocketOwner nc{SocketOwner::Kind::Process, "nc", 42, "root", 0};
    SocketOwner curl{SocketOwner::Kind::Process, "curl", 43, "root", 0};
    SocketOwner other{SocketOwner::Kind::OtherUser, {}, 0, "nobody", 65534};
    SocketOwner gone;
    struct Case {
        std::optional<SocketOwner> a, b;
        const char* text;
    } cases[] = {
        {std::nullopt, std::nullopt, ""},
        {nc, std::nullopt, "nc (42)"},
        {std::nullopt, other, "user nobody"},
        {gone, std::nullopt, "unknown"},
        {gone, gone, "unknown"},
        {gone, curl, "curl (43)"},
        {curl, gone, "curl (43)"},
        {curl, nc, "curl (43), nc (42)"},
        {nc, nc, "nc (42)"},
    };
    for (const Case& c : cases) EXPECT_EQ(conversation_owner_text(c.a, c.b), c.text);
}

}  // namespace
}  // namespace kestrune::test
