/*
 * Hands its template's id to the base dialog and adds nothing else.
 */
#include "app/AboutDialog.h"

#include "res/resource.h"

CAboutDialog::CAboutDialog() : CDialog(IDD_ABOUTBOX) {}
