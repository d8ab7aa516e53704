#pragma once
// LogBtn: records the raw sample stream to a file the user chooses. Its caption shows the
// state: "Log On" while recording, "Log Off" otherwise (the instrument reports each change).

namespace instrument {
class Receiver;
}

namespace shell {

class Ui;

inline constexpr char kLogOnCaption[] = "Log On";
inline constexpr char kLogOffCaption[] = "Log Off";

// The click: stops a running log and closes its file; otherwise asks for a file ("Open Log
// File", *.log), creates or truncates it and starts logging. Cancelling changes nothing; a
// file that cannot be created or closed is reported in an error box.
void LogBtnClick(Ui& ui, instrument::Receiver& receiver);

}  // namespace shell
