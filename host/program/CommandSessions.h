// How the commands open a project's gateway: the choice among its gateways (--device), a read-only
// snapshot or an editing session, the gateway's model loaded as the main window loads it, and the
// progress line on a terminal.
#pragma once

#include "host/objects/HostSession.h"
#include "host/program/VeltronaCommands.h"
#include "model/EtsDbManagement.h"
#include "model/ProgressBox.h"
#include "model/UserPrompt.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// The option every command that works on one gateway takes.
inline constexpr CommandOption kDeviceOption = {
    "--device", "A.L.D", "the gateway at this individual address; needed when the project has several"};

// "1.1.1".
std::string FormatGatewayAddress(std::uint16_t address);
// "A.L.D" as a device's individual address; nothing for another text and for A.L.0, a coupler's.
std::optional<std::uint16_t> ParseGatewayAddress(const std::string& text);

// The gateways of a project: its devices of the catalogue's application, by individual address.
bool ListGateways(ProjectStore& store, const ApplicationIdentity& application,
                  std::vector<DeviceRecord>& gateways, std::string* error);

// The gateway a command works on: --device's, or the project's only one. Reports on the error stream
// and gives nothing with *status set when --device names none of them (failure) or when there are
// several and none is given (wrong use; they are listed).
std::optional<DeviceRecord> ChooseGateway(CommandContext& context, ProjectStore& store,
                                          const ApplicationIdentity& application,
                                          const CommandArguments& arguments, std::string_view command,
                                          int* status);

// The model's and the procedures' boxes on the command line: a question is answered Yes (or Ok) when
// the user said so in advance (--yes), otherwise with the answer that changes nothing; every box is
// kept, so that a command can say which question stopped it and what the procedures reported.
class CommandPrompt final : public IUserPrompt
{
public:
    explicit CommandPrompt(bool answerYes) : m_answerYes(answerYes) {}
    PromptAnswer Ask(const std::string& caption, const std::string& text, PromptButtons buttons,
                     PromptIcon icon) override;

    // Questions (Yes/No, Ok/Cancel) in the order asked, and the messages (Ok alone).
    const std::vector<std::string>& Questions() const { return m_questions; }
    const std::vector<std::string>& Messages() const { return m_messages; }
    // The questions answered No so far.
    int Refusals() const { return m_refusals; }
    void Clear()
    {
        m_questions.clear();
        m_messages.clear();
        m_refusals = 0;
    }

private:
    bool m_answerYes;
    std::vector<std::string> m_questions, m_messages;
    int m_refusals = 0;
};

// The gateway's model over its host objects, loaded as the main window loads it; null when its
// parameters cannot be read.
std::unique_ptr<CEtsDbManagement> LoadGatewayModel(IEtsDevice* device, IUserPrompt* prompt = nullptr);

// A gateway of a project opened for a command: the model loaded as the main window loads it, inside an
// editing session that only an explicit Commit keeps.
class GatewaySession
{
public:
    // readOnly: the project's last saved state, in memory; otherwise the file itself, in an editing
    // session that holds the project's lock. prompt (may be null) answers the model's questions.
    // False with the failure reported and Status() set.
    bool Open(CommandContext& context, const std::string& path, bool readOnly,
              const CommandArguments& arguments, std::string_view command, IUserPrompt* prompt = nullptr);
    CEtsDbManagement& Model() { return *m_model; }
    HostSession& Session() { return *m_session; }
    const DeviceRecord& Gateway() const { return m_gateway; }
    int Status() const { return m_status; }
    // What the main window's OK does before it saves: a changed configuration gets a new project
    // identity (the gateway learns that it is out of date), and hidden objects go back to their
    // standard flags. Then the session is committed; false when it cannot be saved. The model stays,
    // showing what was saved.
    bool Commit(Clock& clock);
    // Drops the session's changes and loads the model again, in a session of its own that is dropped
    // as well; null when it cannot be loaded.
    CEtsDbManagement* Rollback();
    // Without a Commit the session drops every change when it ends.
    ~GatewaySession();

private:
    std::unique_ptr<HostSession> m_session;
    std::unique_ptr<CEtsDbManagement> m_model;
    DeviceRecord m_gateway;
    int m_status = kExitFailure;
};

// A project opened for reading only: its last saved state, also while another program edits it (the
// user learns that the unsaved edits are not in it), at the gateway the command works on.
std::unique_ptr<HostSession> OpenForReading(CommandContext& context, const std::string& path,
                                            std::shared_ptr<const CatalogueModel> model,
                                            const CommandArguments& arguments, std::string_view command,
                                            int* status, DeviceRecord* gateway = nullptr);

// Progress on a terminal: one line, rewritten in place with each text, and cleared at the end. Nothing
// where the stream is no terminal (a log, a pipe).
class CTerminalProgress : public CNullProgressBox
{
public:
    CTerminalProgress(std::ostream& stream, bool terminal, std::string caption)
        : m_stream(stream), m_terminal(terminal), m_caption(std::move(caption))
    {}
    ~CTerminalProgress() override { Clear(); }
    void SetInfoText2(const std::string& text) override { ShowLine(text); }

protected:
    void ShowLine(const std::string& text);
    void Clear();
    void SetCaptionText(std::string caption) { m_caption = std::move(caption); }

private:
    std::ostream& m_stream;
    bool m_terminal;
    bool m_shown = false;
    std::string m_caption;
};
