// The user's terminal: switched to single-key input for the run, and given
// back with the settings it had, however the program ends.
#pragma once

// When standard input is a terminal: saves its settings, arranges that they
// are put back when the program ends (by returning from main, by exit, or by
// SIGINT, SIGTERM, SIGHUP or SIGQUIT), and runs the terminal command
// "/bin/stty -icanon ". A program ended by one of those signals still ends
// by that signal. A signal that the program was started with ignored stays
// ignored. When standard input is no terminal, nothing is run or saved.
void take_over_user_terminal();

// Puts back the settings that take_over_user_terminal saved, if it saved
// any and the program is not in the background on that terminal. Safe to
// call more than once.
void give_back_user_terminal();
