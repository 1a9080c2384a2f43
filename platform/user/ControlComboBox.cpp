namespace talvo::user {
void RegisterComboBoxClass() {}
}
