Coder App For Q
Q's Real Name is: 
Q's Voice Phone Number is: 
Q's Data Phone Number is: 
Q's Was Born on : 
Q is Living in: The  Region , , , 
Q Wants His Initials to Be: Q2
Q's Past Affils Are: 
Q's Current Affils Are: 
Q Coded For:  Years
Q Has Been BBSin' For:  Years
Q Mainly Codes In: 
Q Also Codes In: 
Q Can do mouse Support: 
Q Can do VGA: 
Q Can do MuZiK Support: 
Q Rates Himself on 1 - 10: 
Other Info...







