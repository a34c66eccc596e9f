#pragma once

#include <QCoreApplication>

// Every text corvane-cli shows goes through Cli::tr("…"), so that it is shown
// in the user's language: the English texts of the terminal program and the
// Russian texts it shares with the window alike.
struct Cli
{
    Q_DECLARE_TR_FUNCTIONS(Cli)
};
