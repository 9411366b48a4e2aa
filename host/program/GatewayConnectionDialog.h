// The host window's choice of gateway: the simulated one, the KNXnet/IP interfaces a search finds
// (listed as their answers come, while the window stays usable) or an interface given by address.
#pragma once

#include "host/program/GatewayConnection.h"
#include "knxnet/Discovery.h"

#include <QDialog>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

class QLabel;
class QListWidget;

class CGatewayConnectionDialog final : public QDialog
{
    Q_OBJECT

public:
    // Runs a search on a thread of its own, telling the listener of each interface found; returns
    // an error text, empty when the search could be made.
    using Search = std::function<std::string(const knx::DiscoveryListener&)>;
    // Searches every network interface of the machine for 2 s.
    static Search NetworkSearch();

    CGatewayConnectionDialog(QWidget* parent, const GatewayChoice& current, Search search);
    ~CGatewayConnectionDialog() override;

    // What was picked once accepted; nothing when "by address" was picked (the caller asks for it).
    std::optional<GatewayChoice> Picked() const;
    bool PickedByAddress() const;
    // The interfaces listed so far, and whether the search has ended.
    const std::vector<knx::DiscoveredInterface>& Found() const { return m_found; }
    bool Searching() const { return m_searching; }

private:
    void Add(const knx::DiscoveredInterface& found);
    void Finished(const QString& error);

    GatewayChoice m_current;
    QListWidget* m_list = nullptr;
    QLabel* m_status = nullptr;
    std::vector<knx::DiscoveredInterface> m_found;
    bool m_searching = true;
    std::jthread m_search; // last: stops and ends before the rest goes
};
