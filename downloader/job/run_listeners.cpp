/*
 * Passes the events of a run on to a list of listeners, one after another in list order, on the
 * calling thread. The plan and the identity are also kept, so a listener that joins during a run
 * is first told both, in that order. Other events that came before it joined are not repeated.
 * Listeners added by reference stay the caller's and must outlive their place in the list; shared
 * ones are held until Clear.
 */
#include "downloader/job/run_events.h"

namespace kma {

void RunListeners::Insert(RunEvents& listener, bool first) {
  if (plan_) listener.RunStarting(*plan_);
  if (identity_) listener.Identified(*identity_);
  if (first) {
    // Recorders fill the front in the order they were added: with two recorders and one other
    // listener, a third recorder goes to index 2, so it hears each event before the others.
    listeners_.insert(listeners_.begin() + static_cast<std::ptrdiff_t>(recorders_), &listener);
    ++recorders_;
  } else {
    listeners_.push_back(&listener);
  }
}

void RunListeners::Add(RunEvents& listener) {
  Insert(listener, false);
}

void RunListeners::Add(std::shared_ptr<RunEvents> listener) {
  owned_.push_back(listener);
  Insert(*listener, false);
}

void RunListeners::AddRecorder(std::shared_ptr<RunEvents> recorder) {
  owned_.push_back(recorder);
  Insert(*recorder, true);
}

void RunListeners::Clear() {
  listeners_.clear();
  recorders_ = 0;
  owned_.clear();
  plan_.reset();
  identity_.reset();
}

void RunListeners::RunStarting(const RunPlan& plan) {
  plan_ = plan;
  // Otherwise a listener joining before the new identification would be told the previous run's
  // player.
  identity_.reset();
  for (RunEvents* listener : listeners_) listener->RunStarting(plan);
}

void RunListeners::Identified(const ChipIdentity& identity) {
  identity_ = identity;
  for (RunEvents* listener : listeners_) listener->Identified(identity);
}

void RunListeners::FormatStarted() {
  for (RunEvents* listener : listeners_) listener->FormatStarted();
}

void RunListeners::MessageShown(const std::string& text) {
  for (RunEvents* listener : listeners_) listener->MessageShown(text);
}

void RunListeners::MessageAnswered() {
  for (RunEvents* listener : listeners_) listener->MessageAnswered();
}

void RunListeners::CopyStarted(ImageCopy copy) {
  for (RunEvents* listener : listeners_) listener->CopyStarted(copy);
}

void RunListeners::CopyLoaded(ImageCopy copy, std::span<const std::uint8_t> bytes) {
  for (RunEvents* listener : listeners_) listener->CopyLoaded(copy, bytes);
}

void RunListeners::CopyWritten(ImageCopy copy) {
  for (RunEvents* listener : listeners_) listener->CopyWritten(copy);
}

void RunListeners::CopyReadBack(ImageCopy copy) {
  for (RunEvents* listener : listeners_) listener->CopyReadBack(copy);
}

void RunListeners::RunEnded(const RunOutcome& outcome) {
  for (RunEvents* listener : listeners_) listener->RunEnded(outcome);
}

}  // namespace kma
