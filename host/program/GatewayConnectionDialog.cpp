/*
 * Offers the simulated gateway, the KNXnet/IP interfaces found by a network search, or an
 * interface entered by address. Row 0 is the simulator, the last row is entry by address, and the
 * found interfaces sit in between in m_found order. The search runs on a jthread started in the
 * constructor and posts each find and its end to the dialog's thread. The destructor stops that
 * thread and waits for it.
 */
#include "host/program/GatewayConnectionDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

// Searches for 2000 ms and returns an error text only when nothing was found; otherwise it returns
// an empty string.
CGatewayConnectionDialog::Search CGatewayConnectionDialog::NetworkSearch()
{
    return [](const knx::DiscoveryListener& listener) {
        std::string error;
        const auto found = knx::DiscoverInterfaces(2000, &error, listener);
        return found.empty() ? error : std::string();
    };
}

CGatewayConnectionDialog::CGatewayConnectionDialog(QWidget* parent, const GatewayChoice& current,
                                                   Search search)
    : QDialog(parent), m_current(current)
{
    setWindowTitle(tr("Gateway connection"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Reach the gateway through:"), this));
    m_list = new QListWidget(this);
    m_list->addItem(tr("Simulated gateway"));
    m_list->addItem(tr("KNXnet/IP interface by address..."));
    // A KNXnet/IP choice first selects the by-address row; Add moves the selection once that
    // interface answers.
    m_list->setCurrentRow(current.kind == GatewayChoice::Kind::Simulator ? 0 : 1);
    layout->addWidget(m_list);
    m_status = new QLabel(tr("Searching for KNXnet/IP interfaces..."), this);
    layout->addWidget(m_status);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemActivated, this, &QDialog::accept);

    // The answers come on the search's thread and are listed on this one.
    m_search = std::jthread([this, search = std::move(search)](std::stop_token stop) {
        knx::DiscoveryListener listener;
        // found is copied into the posted call, because the reference is valid only during the
        // callback.
        listener.found = [this](const knx::DiscoveredInterface& found) {
            QMetaObject::invokeMethod(
                this, [this, found] { Add(found); }, Qt::QueuedConnection);
        };
        // The stop request reaches the search only through this callback.
        listener.stop = [stop] {
            return stop.stop_requested();
        };
        // The search's return value is the error text, which is empty on success.
        const QString error = QString::fromStdString(search(listener));
        QMetaObject::invokeMethod(
            this, [this, error] { Finished(error); }, Qt::QueuedConnection);
    });
}

CGatewayConnectionDialog::~CGatewayConnectionDialog()
{
    // Nothing is posted to this dialog once the search has ended.
    m_search.request_stop();
    // join waits until the search function has returned, including its final post.
    if (m_search.joinable())
        m_search.join();
}

void CGatewayConnectionDialog::Add(const knx::DiscoveredInterface& found)
{
    // With two interfaces found, a third goes in at row 3, and the by-address row moves down to
    // row 4.
    const int row = static_cast<int>(m_found.size()) + 1;
    m_found.push_back(found);
    // Read before the insertion, because inserting changes which row is the last one.
    const bool wasByAddress = m_list->currentRow() == m_list->count() - 1;
    m_list->insertItem(row, tr("KNXnet/IP: %1").arg(QString::fromStdString(found.Describe())));
    // The interface chosen before is picked again when it answers, unless another pick was made.
    if (wasByAddress && m_current == GatewayChoice::Interface(found.control))
        m_list->setCurrentRow(row);
}

void CGatewayConnectionDialog::Finished(const QString& error)
{
    m_searching = false;
    // %n picks the singular or plural form from the number of interfaces found.
    m_status->setText(error.isEmpty() ? tr("%n interface(s) found", "", static_cast<int>(m_found.size()))
                                      : error);
}

bool CGatewayConnectionDialog::PickedByAddress() const
{
    return m_list->currentRow() == m_list->count() - 1;
}

std::optional<GatewayChoice> CGatewayConnectionDialog::Picked() const
{
    const int row = m_list->currentRow();
    // Row -1, meaning no selection, gives the simulator as well.
    if (row <= 0)
        return GatewayChoice::Simulator();
    // No choice is returned; the address still has to be entered.
    if (PickedByAddress())
        return std::nullopt;
    // Row r stands for m_found[r - 1], because the simulator row comes first.
    return GatewayChoice::Interface(m_found[static_cast<std::size_t>(row) - 1].control);
}
