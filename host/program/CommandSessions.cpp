/*
 * Opens projects for command-line commands. It checks a --device address, picks the gateway among
 * devices running the catalogue's application, and opens a HostSession on it, through a snapshot
 * for reading or on the file itself for editing. GatewaySession then begins a transaction and
 * loads a CEtsDbManagement model over the session's device. Later it commits that model (renewing
 * the project identity when the configuration changed), reloads it in a fresh transaction, or
 * aborts on destruction. CommandPrompt answers host prompts without a user, and CTerminalProgress
 * redraws a single status line.
 */
#include "host/program/CommandSessions.h"

#include "host/objects/HostDevice.h"
#include "platform/Clock.h"

#include <algorithm>

std::string FormatGatewayAddress(std::uint16_t address)
{
    return FormatIndividualAddress(address);
}

std::optional<std::uint16_t> ParseGatewayAddress(const std::string& text)
{
    std::optional<std::uint16_t> address = ParseIndividualAddress(text);
    // A.L.0 is the line's coupler.
    if (address && (*address & 0xFF) == 0)
        return std::nullopt;
    return address;
}

bool ListGateways(ProjectStore& store, const ApplicationIdentity& application,
                  std::vector<DeviceRecord>& gateways, std::string* error)
{
    std::vector<DeviceRecord> devices;
    if (!store.Devices(devices)) {
        if (error)
            *error = store.LastError();
        return false;
    }
    // gateways is cleared only after Devices succeeds, so a failed read leaves the caller's vector
    // untouched.
    gateways.clear();
    for (DeviceRecord& d : devices) {
        if (d.manufacturer == application.manufacturerNumber &&
            d.applicationNumber == application.applicationNumber)
            gateways.push_back(std::move(d));
    }
    // Sorting by address fixes the order of the lists that ChooseGateway prints, 1.1.1 before
    // 1.1.2.
    std::sort(gateways.begin(), gateways.end(), [](const DeviceRecord& a, const DeviceRecord& b) {
        return a.individualAddress < b.individualAddress;
    });
    return true;
}

std::optional<DeviceRecord> ChooseGateway(CommandContext& context, ProjectStore& store,
                                          const ApplicationIdentity& application,
                                          const CommandArguments& arguments, std::string_view command,
                                          int* status)
{
    *status = kExitFailure;
    std::optional<std::uint16_t> wanted;
    if (auto value = arguments.Value("--device")) {
        wanted = ParseGatewayAddress(*value);
        // An unparsable --device is a usage error, with the status UsageError returns, reported
        // before the project is read.
        if (!wanted) {
            *status = UsageError(context, command,
                                 "--device takes an individual address such as 1.1.1, not '" + *value + "'");
            return std::nullopt;
        }
    }
    std::vector<DeviceRecord> gateways;
    std::string error;
    if (!ListGateways(store, application, gateways, &error)) {
        context.Fail(error);
        return std::nullopt;
    }
    if (gateways.empty()) {
        context.Fail("The project '" + store.Path() + "' has no gateway.");
        return std::nullopt;
    }
    auto list = [&] {
        std::string text;
        for (const DeviceRecord& d : gateways)
            text += "  " + FormatGatewayAddress(d.individualAddress) + "  " + d.name + "\n";
        return text;
    };
    // An explicit address must match one gateway; a miss fails and lists the gateways, even when
    // there is only one.
    if (wanted) {
        auto it = std::find_if(gateways.begin(), gateways.end(),
                               [&](const DeviceRecord& d) { return d.individualAddress == *wanted; });
        if (it != gateways.end())
            return *it;
        context.Fail("The project '" + store.Path() + "' has no gateway at " + FormatGatewayAddress(*wanted) +
                     "; its gateways:");
        context.Err() << list();
        return std::nullopt;
    }
    // Without --device, a single gateway is chosen without a word, while several are a usage error
    // naming all of them.
    if (gateways.size() == 1)
        return gateways.front();
    context.Err() << "veltrona: " << command << ": the project '" << store.Path() << "' has "
                  << gateways.size() << " gateways; choose one with --device:\n"
                  << list();
    *status = kExitUsage;
    return std::nullopt;
}

std::unique_ptr<HostSession> OpenForReading(CommandContext& context, const std::string& path,
                                            std::shared_ptr<const CatalogueModel> model,
                                            const CommandArguments& arguments, std::string_view command,
                                            int* status, DeviceRecord* gateway)
{
    *status = kExitFailure;
    std::string error;
    bool edited = false;
    // A snapshot lets a command read while another program holds the file for editing; edited
    // tells whether that was the case.
    std::shared_ptr<ProjectStore> store = ProjectStore::OpenSnapshot(path, &error, &edited);
    if (!store) {
        context.Fail(error);
        return nullptr;
    }
    std::optional<DeviceRecord> chosen =
        ChooseGateway(context, *store, model->Application(), arguments, command, status);
    if (!chosen)
        return nullptr;
    std::unique_ptr<HostSession> session =
        HostSession::Open(store, std::move(model), &error, chosen->individualAddress);
    if (!session) {
        context.Fail(error);
        return nullptr;
    }
    // The warning comes only after the session opened, so a failed open prints just its error.
    if (edited)
        context.Err() << "veltrona: '" << path
                      << "' is open for editing in another program; this reads its last saved state.\n";
    if (gateway)
        *gateway = *chosen;
    return session;
}

PromptAnswer CommandPrompt::Ask(const std::string&, const std::string& text, PromptButtons buttons,
                                PromptIcon)
{
    // Host texts carry Windows line breaks.
    std::string plain;
    // Drops a \r only when \n follows: "a\r\nb" becomes "a\nb", while a lone \r stays.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            plain += text[i];
    if (buttons == PromptButtons::Ok) {
        m_messages.push_back(std::move(plain));
        return PromptAnswer::Ok;
    }
    m_questions.push_back(std::move(plain));
    // Every question is recorded, and one answered no counts as a refusal, whatever its buttons.
    if (!m_answerYes)
        ++m_refusals;
    if (buttons == PromptButtons::YesNo)
        return m_answerYes ? PromptAnswer::Yes : PromptAnswer::No;
    // Any other button set gets Ok for yes and Cancel for no.
    return m_answerYes ? PromptAnswer::Ok : PromptAnswer::Cancel;
}

std::unique_ptr<CEtsDbManagement> LoadGatewayModel(IEtsDevice* device, IUserPrompt* prompt)
{
    auto model = std::make_unique<CEtsDbManagement>(device, prompt);
    // When the parameter pointers cannot be loaded, the model is dropped; the remaining steps run
    // in this order only on a loaded model.
    if (FAILED(model->LoadDeviceParameterPointers()))
        return nullptr;
    model->InitLightnessValueLists();
    model->LoadBufferedParameters();
    model->CollectVisibleNonStandardObjects();
    return model;
}

bool GatewaySession::Open(CommandContext& context, const std::string& path, bool readOnly,
                          const CommandArguments& arguments, std::string_view command, IUserPrompt* prompt)
{
    m_status = kExitFailure;
    std::shared_ptr<const Catalogue> catalogue = context.LoadCatalogue();
    if (!catalogue)
        return false;
    std::string error;
    std::shared_ptr<const CatalogueModel> built = CatalogueModel::Build(catalogue, &error);
    if (!built) {
        context.Fail(error);
        return false;
    }
    // Both branches end with a HostSession on the chosen gateway and m_gateway set.
    if (readOnly) {
        m_session = OpenForReading(context, path, built, arguments, command, &m_status, &m_gateway);
        if (!m_session)
            return false;
    } else {
        std::shared_ptr<ProjectStore> store = ProjectStore::Open(path, &error);
        if (!store) {
            context.Fail(error);
            return false;
        }
        std::optional<DeviceRecord> chosen =
            ChooseGateway(context, *store, built->Application(), arguments, command, &m_status);
        if (!chosen)
            return false;
        m_gateway = *chosen;
        m_session = HostSession::Open(store, built, &error, chosen->individualAddress);
        if (!m_session) {
            // The exit status here is whatever Fail returns.
            m_status = context.Fail(error);
            return false;
        }
    }
    // Earlier steps may have left another status; from here every failure reports kExitFailure
    // until success sets kExitOk.
    m_status = kExitFailure;
    // A transaction is begun even for reading; on a snapshot, the tests show its commits never
    // reach the project file.
    if (FAILED(m_session->BeginEditing())) {
        context.Fail("The project '" + path + "' cannot be edited: " + m_session->Store().LastError());
        return false;
    }
    // The model loads inside the transaction, so what loading writes can still be committed or
    // dropped with the session.
    m_model = LoadGatewayModel(m_session->Device().Get(), prompt);
    if (!m_model) {
        context.Fail("The parameters of the gateway cannot be read.");
        return false;
    }
    m_status = kExitOk;
    return true;
}

bool GatewaySession::Commit(Clock& clock)
{
    // A gateway that does not learn of the change would keep its old configuration unnoticed.
    if (m_model->IsConfigChanged() && FAILED(m_model->RenewProjectIdentity(clock)))
        return false;
    m_model->ResetInvisibleNonStandardObjects();
    // Only an exact S_OK counts, so a commit that failed and was rolled back returns false.
    return m_session->EndEditing(S_OK) == S_OK;
}

CEtsDbManagement* GatewaySession::Rollback()
{
    // The prompt is taken before the old model is destroyed, so the reloaded model asks through
    // the same prompt.
    IUserPrompt* prompt = m_model ? m_model->GetPrompt() : nullptr;
    m_model.reset();
    if (m_session && m_session->Editing())
        m_session->EndEditing(E_ABORT);
    // Loading writes what the model corrects; in a session of its own that is dropped too.
    if (!m_session || FAILED(m_session->BeginEditing()))
        return nullptr;
    m_model = LoadGatewayModel(m_session->Device().Get(), prompt);
    return m_model.get();
}

GatewaySession::~GatewaySession()
{
    // The model goes before the transaction is aborted, in the same order as Rollback; if Open
    // failed before m_session was set, nothing is aborted.
    m_model.reset();
    if (m_session && m_session->Editing())
        m_session->EndEditing(E_ABORT);
}

void CTerminalProgress::ShowLine(const std::string& text)
{
    if (!m_terminal)
        return;
    // Cut to fit one line of a common terminal, at a character's start.
    constexpr std::size_t kWidth = 79;
    std::string line = m_caption + ": " + text;
    if (line.size() > kWidth) {
        std::size_t cut = kWidth;
        // Steps back while the byte at cut is a UTF-8 continuation byte (10xxxxxx), so resize
        // keeps whole characters. Example: if a two-byte "é" starts at byte 78, cut becomes 78 and
        // the line keeps 78 bytes.
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut;
        line.resize(cut);
    }
    // \r returns to the start of the line, and ESC [K erases whatever a longer earlier line left
    // to the right.
    m_stream << "\r" << line << "\x1b[K" << std::flush;
    m_shown = true;
}

void CTerminalProgress::Clear()
{
    // Erases only while a line is showing, so nothing is written to a terminal that never got
    // progress; m_shown is reset either way.
    if (m_terminal && m_shown)
        m_stream << "\r\x1b[K" << std::flush;
    m_shown = false;
}
