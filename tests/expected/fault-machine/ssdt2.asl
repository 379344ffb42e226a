// The fault machine's second SSDT: a method the DSDT defines already.
DefinitionBlock ("", "SSDT", 2, "NVFLT ", "Rp05Pm", 0x00000001)
{
    External (\_SB.PCI0.RP05, DeviceObj)

    Scope (\_SB.PCI0.RP05)
    {
        Method (_S0W, 0, NotSerialized)
        {
            Return (0x04)
        }
        Name (MSG0, "RP05 power")
    }
}
