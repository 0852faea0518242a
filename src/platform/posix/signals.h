// The one owner of the process's signal dispositions. Programs that write
// files leave no temporary behind when SIGINT, SIGTERM or SIGHUP ends them:
// each temporary is named here while it exists, and the handler removes the
// ones named, then ends the process by the signal's default action, so that
// the exit status still tells how the run ended. A signal that was ignored
// when the first name came (nohup) stays ignored.
//
// The player's terminal sets and gives back its handlers here too, so that
// what each part sets is undone in the order it was set, and no part
// undoes another's.
#pragma once

// A temporary is named and made between these two: begin returns false
// (and nothing is to be made) once a stop signal is being handled. Between
// them, the handler waits for the making to end before it removes the
// files named, so a file made there is never left behind.
bool signals_make_begin();
void signals_make_end();

// Names a file to remove if the process is ended by one of those signals.
// Returns the slot to give to signals_forget, or -1 when the path could not
// be taken (too long, or too many at once): the file is then not removed.
// Safe to call from any thread.
int signals_remove_on_stop(const char *path);

// The file of slot (from signals_remove_on_stop) is no longer removed; -1 is
// no slot and does nothing.
void signals_forget(int slot);

// Sets handler for sig, keeping the disposition it replaces for
// signals_release; also_blocked (0 for none) is blocked while it runs,
// beside sig. A signal that is ignored stays ignored: false then, and when
// sig cannot be caught. Not for use from a handler.
bool signals_catch(int sig, void (*handler)(int), int also_blocked);

// Puts back the disposition that signals_catch replaced for sig; nothing
// when sig is not caught through it.
void signals_release(int sig);
